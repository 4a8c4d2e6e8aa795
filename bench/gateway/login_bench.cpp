// The login's key derivation: one check of a password against a stored hash of 600 000 rounds through
// VerifyLogin (OpenSSL's PBKDF2-HMAC-SHA256), beside Qt's QPasswordDigestor deriving the same key, which
// the login used before. Both derive one 32-byte key per iteration and nothing else.
//
// Run: build/bin/gateway_login_bench (see docs/performance.md).

#include "accounts.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>

#include <benchmark/benchmark.h>

namespace {

const QByteArray kSalt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
// "Adm-Pass" at 600 000 rounds, as stored by the studio.
const char kStored[] =
    "pbkdf2-sha256$600000$a1b2c3d4e5f60718293a4b5c6d7e8f90$5d2c32409014b75c571e480b39ef0811798c0186a9d84015df50fefb7d3695e4";

void BM_VerifyLoginOpenSsl(benchmark::State& state) {
    const CLoginRequest request{QStringLiteral("admin"), QStringLiteral("Adm-Pass"),
                                {{EAccount::Administrator, QString::fromLatin1(kStored)}}};
    for (auto _ : state) {
        if (VerifyLogin(request).nService != 0) {
            state.SkipWithError("the stored hash did not verify");
            break;
        }
    }
}

void BM_DeriveQtPasswordDigestor(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, QByteArray("Adm-Pass"),
                                                                    kSalt, kPasswordIterations, 32));
}

BENCHMARK(BM_VerifyLoginOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeriveQtPasswordDigestor)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();

// The script engine's cost, measured against its fair limit:
//
//   bench_script [slices] [idle seconds]      (defaults 15 and 30)
//   bench_script overrun [runs]               (default 10)
//
// 1. A cycle of a script that reads and writes 1 000 internal variables (each read as a text, turned into
//    a number, one added, written back) beside a C++ loop doing the same reads, conversions and writes
//    through the same tag store, in alternating slices of 20 cycles each; the medians and their ratio.
// 2. The CPU of an idle runtime (web service on loopback, no BACnet server) running 20 small scripts at a
//    1 s cycle, over the given seconds, as a share of one core; then the same runtime without scripts.
// 3. overrun: how long a run that never ends by itself takes to be stopped, with the runtime's limits
//    (budget 500 ms, heap 64 MB), for each kind of work that keeps the interpreter inside one built-in
//    or one allocation for long; the median and the longest of the runs, against the budget.
#include "frame_log.h"
#include "runtime_app.h"
#include "runtime_options.h"
#include "runtime_program_role.h"
#include "runtime_role.h"
#include "runtime_script_services.h"
#include "script_engine.h"
#include "script_role.h"
#include "script_runner.h"
#include "tag_store.h"
#include "write_path.h"

#include "doc.h"
#include "tag.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kVariables = 1000;
constexpr int kCyclesPerSlice = 20;

// kVariables analog values V0.., and nScripts scripts of the given text at a 1 s cycle.
QByteArray Project(int nScripts, const char* pszScript) {
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ombre WhichPort=\"2\">\n<Vars>\n";
    for (int i = 0; i < kVariables; ++i)
        text += QStringLiteral("<Tag ItemID=\"V%1\" DataType=\"6\" BacnetType=\"2\" BacnetAddr=\"%1\" Writable=\"1\"/>\n")
                    .arg(i)
                    .toUtf8();
    text += "</Vars>\n<JSs>\n";
    for (int i = 0; i < nScripts; ++i)
        text += QStringLiteral("<script JSName=\"S%1\" Interval=\"1000\"><js>%2</js></script>\n")
                    .arg(i)
                    .arg(QString::fromUtf8(pszScript).replace(QLatin1String("#"), QString::number(i)).toHtmlEscaped())
                    .toUtf8();
    text += "</JSs>\n</Ombre>\n";
    return text;
}

const char kCycleScript[] =
    "if (typeof names === 'undefined') { names = []; for (var i = 0; i < 1000; i++) names.push('V' + i); }\n"
    "for (var i = 0; i < names.length; i++) WriteToTag(names[i], parseFloat(ReadFromTag(names[i])) + 1);";

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The same reads, conversions and writes as the script, in C++.
void CxxCycle(CRuntimeTagStore& tags, const std::vector<std::string>& names) {
    CTagReading reading;
    for (const std::string& strName : names) {
        if (!tags.Read(strName, reading))
            std::abort();
        char sz[32];
        std::snprintf(sz, sizeof sz, "%.17g", std::strtod(reading.strValue.c_str(), nullptr) + 1);
        if (!tags.Write(strName, sz).empty())
            std::abort();
    }
}


// A runtime of a project without scripts, for engines made here: its tags, frame log and script services.
struct CScriptHost {
    CScriptHost() {
        if (!doc.LoadProjectText(Project(0, "")))
            std::abort();
        tags.Load(doc);
    }
    struct CRegistry {
        CRegistry() { InitInstanceRegistry(); }
    } registry; // before the document
    CDoc doc;
    CRuntimeTagStore tags;
    CFrameLog frames;
    CRuntimeOptions options;
    CWritePath writes{tags};
    CRuntimeContext context{doc, tags, frames, writes, options, [] {}};
    CScriptWake wake;
    CRuntimeScriptServices services{context, nullptr, wake};
};

void CycleRatio(int nSlices) {
    CScriptHost host;
    CScriptEngine engine(host.services);
    engine.Load({{"Cycle", kCycleScript, 1000}}, Clock::now());
    std::vector<std::string> names;
    for (int i = 0; i < kVariables; ++i)
        names.push_back(std::string("V").append(std::to_string(i)));

    engine.RunScript(0); // warm-up of both
    CxxCycle(host.tags, names);
    std::vector<double> script, cxx;
    for (int nSlice = 0; nSlice < nSlices; ++nSlice) {
        auto start = Clock::now();
        for (int i = 0; i < kCyclesPerSlice; ++i)
            if (engine.RunScript(0) != EScriptRun::Ok)
                std::abort();
        script.push_back(Ms(Clock::now() - start) / kCyclesPerSlice);
        start = Clock::now();
        for (int i = 0; i < kCyclesPerSlice; ++i)
            CxxCycle(host.tags, names);
        cxx.push_back(Ms(Clock::now() - start) / kCyclesPerSlice);
    }
    const double dScript = Median(script), dCxx = Median(cxx);
    std::printf("cycle of 1000 reads and writes: script %.3f ms, C++ loop %.3f ms, ratio %.2fx "
                "(medians of %d slices of %d cycles)\n",
                dScript, dCxx, dScript / dCxx, nSlices, kCyclesPerSlice);
    std::printf("log lines: %lld\n", static_cast<long long>(host.frames.Count()));
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void IdleRuntime(int nScripts, int nSeconds) {
    QTemporaryDir dir;
    const QString strProject = QDir(dir.path()).filePath(QStringLiteral("Idle.omx"));
    {
        QFile file(strProject);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(Project(nScripts, "WriteToTag('V#', parseInt(ReadFromTag('V#'), 10) + 1);")) < 0)
            std::abort();
    }
    InitInstanceRegistry();
    CRuntimeOptions options;
    options.strProject = strProject;
    options.nWebPort = 0;
    options.bBacnet = false;
    CRuntimeApp app(options);
    QString strError;
    if (!app.Load(QString(), strError))
        std::abort();
    app.AddRole(std::make_unique<CRuntimeProgramRole>(app.Context()));
    auto pRole = std::make_unique<CScriptRole>(app.Context(), nullptr);
    app.AddRole(std::move(pRole));
    if (!app.Start(strError))
        std::abort();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // start-up done
    const double dCpu0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    const double dCpu = ProcessCpuSeconds() - dCpu0;
    const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
    CTagReading reading;
    app.Context().tags.Read("V0", reading);
    std::printf("idle runtime, %d scripts at 1 s: %.3f%% of a core over %.0f s (V0 counted to %s)\n", nScripts,
                100.0 * dCpu / dWall, dWall, reading.strValue.c_str());
    app.Stop();
}

// Scripts that would run for ever, each stopped by the budget (or the heap's cap) somewhere else.
const struct {
    const char* pszName;
    const char* pszScript;
} kOverruns[] = {
    {"endless loop", "while (true) {}"},
    {"backtracking without captures", "/^(?:a+)+$/.test('a'.repeat(40) + '!')"},
    {"backtracking alternatives", "/^(?:a|a)*$/.test('a'.repeat(40) + '!')"},
    {"backtracking with captures", "/^(a+)+$/.test('a'.repeat(40) + '!')"},
    {"string doubling to the heap cap", "var s = 'a'; while (true) { try { s += s; } catch (e) { s = 'a'; } }"},
    {"string doubling to the cap, 200 000 objects live",
     "var a = []; for (var i = 0; i < 200000; i++) a.push({v: i});\n"
     "var s = 'a'; while (true) { try { s += s; } catch (e) { s = 'a'; } }"},
    {"string doubling to 16 MiB", "while (true) { var s = 'a'; for (var i = 0; i < 24; i++) s += s; }"},
    {"huge join", "while (true) { try { new Array(50000000).join('x'); } catch (e) {} }"},
    {"join of 4 million", "while (true) new Array(4000000).join('ab');"},
    {"JSON.stringify", "while (true) { try { JSON.stringify(new Array(40000000)); } catch (e) {} }"},
    {"JSON.parse", "var t = JSON.stringify(new Array(500000)); while (true) JSON.parse(t);"},
    {"comparing two 4 MB texts", "var s = 'a'.repeat(1 << 22), t = s + 'b'; while (true) { if (s > t) break; }"},
    {"sorting 4 MB texts", "var s = 'a'.repeat(1 << 22), t = s + 'b', a = [];\n"
                           "for (var i = 0; i < 4000; i++) a.push(i & 1 ? s : t); while (true) a.sort();"},
    {"string searches caught", "var s = 'a'.repeat(1 << 22), t = s.substring(0, 65536) + 'b';\n"
                               "while (true) { try { s.indexOf(t); } catch (e) {} }"},
    {"repeated search of an array", "var a = []; for (var i = 0; i < 2000000; i++) a.push(i); while (true) a.indexOf(-1);"},
};

void Overruns(int nRuns) {
    CScriptHost host;
    const CScriptLimits limits;
    const double dBudget = Ms(limits.budget);
    std::printf("budget %.0f ms, heap %zu MiB, %d runs each\n", dBudget, limits.nHeapBytes >> 20, nRuns);
    const char* pszOnly = std::getenv("BENCH_SCRIPT_CASE"); // one case by name, or all
    for (const auto& c : kOverruns) {
        if (pszOnly && std::string(pszOnly) != c.pszName)
            continue;
        std::vector<double> times;
        int nOverBudget = 0;
        for (int i = 0; i < nRuns; ++i) {
            CScriptEngine engine(host.services, limits);
            engine.Load({{"Overrun", c.pszScript, 1000}}, Clock::now());
            const auto start = Clock::now();
            nOverBudget += engine.RunScript(0) == EScriptRun::OverBudget ? 1 : 0;
            times.push_back(Ms(Clock::now() - start));
        }
        const double dMedian = Median(times), dMax = *std::max_element(times.begin(), times.end());
        std::printf("%-32s median %7.1f ms (%.2fx), longest %7.1f ms (%.2fx), stopped by the budget %d of %d\n",
                    c.pszName, dMedian, dMedian / dBudget, dMax, dMax / dBudget, nOverBudget, nRuns);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "overrun") {
        Overruns(argc > 2 ? std::max(std::atoi(argv[2]), 1) : 10);
        return 0;
    }
    const int nSlices = argc > 1 ? std::atoi(argv[1]) : 15;
    const int nIdle = argc > 2 ? std::atoi(argv[2]) : 30;
    CycleRatio(std::max(nSlices, 1));
    IdleRuntime(20, std::max(nIdle, 1));
    IdleRuntime(0, std::max(nIdle, 1)); // the same runtime without scripts
    return 0;
}

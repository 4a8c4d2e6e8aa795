// Load and save of generated projects of 9000 tags (1000 per BACnet object type) and of 50 004 tags
// (5556 per type, far more than the 1024 instances of a type), beside a bare XML parse and write of the
// same text as the limit.
//
//   bench_project_file [--benchmark_repetitions=5]
#include "doc.h"
#include "event_log.h"
#include "program_folder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <map>

namespace {

class CStringWriter : public pugi::xml_writer {
public:
    // pugixml hands over a large document in several pieces, so each call must append to what is
    // already there.
    void write(const void* pData, size_t nSize) override {
        m_strText.append(static_cast<const char*>(pData), nSize);
    }
    std::string m_strText;
};

constexpr int kTagsPerGroup = 100;

// One driver with three channels of three devices; device k holds the tags of the k-th object type:
// 100 of its own and 100 in each of its groups.
QByteArray GenerateProject(int nTagsPerType) {
    CDoc doc;
    auto* pDriver = new CDriver;
    pDriver->m_strName = QStringLiteral("BACnet");
    pDriver->m_strPluginName = QStringLiteral("BACnetIP");
    pDriver->LoadPluginDescription();
    doc.m_Drivers.Add(pDriver);
    // Runs on across the channels, so the nine devices get nine different entries of the type
    // table: channel 1, device 2 gets entry 1 * 3 + 2 = 5.
    int nType = 0;
    for (int c = 0; c < 3; ++c) {
        auto* pChannel = new CNetWorkChannel;
        pChannel->m_strName = QStringLiteral("Channel%1").arg(c);
        pChannel->m_pParent = pDriver;
        pDriver->m_Children.Add(pChannel);
        for (int d = 0; d < 3; ++d, ++nType) {
            auto* pDevice = new CDevice;
            pDevice->m_strName = QStringLiteral("Device%1").arg(d);
            pDevice->m_pParent = pChannel;
            pChannel->m_Children.Add(pDevice);
            const int nBacnetType = BACNET_REGISTRY_TYPES[nType];
            for (int i = 0; i < nTagsPerType; ++i) {
                CGroup* pOwner = pDevice;
                // Tags 0 to 99 stay on the device itself. Tag 100 gives nGroup 1 and creates
                // Group1 at child index 0, and tag 200 creates Group2 at index 1. Because i rises
                // by one, no more than one group is ever missing. With 5556 tags the last is
                // Group55, holding tags 5500 to 5555.
                if (i >= kTagsPerGroup) {
                    const int nGroup = i / kTagsPerGroup;
                    if (pDevice->m_Children.size() < nGroup) {
                        auto* pGroup = new CGroup;
                        pGroup->m_strName = QStringLiteral("Group%1").arg(nGroup);
                        pGroup->m_pParent = pDevice;
                        pDevice->m_Children.Add(pGroup);
                    }
                    pOwner = pDevice->GetGroup(nGroup - 1);
                }
                auto* pTag = new CTag;
                pTag->m_strName = QStringLiteral("Tag%1").arg(i);
                pTag->m_nRegisterID = nBacnetType;
                pTag->m_strAddress = QString::number(i);
                pTag->m_strDescription =
                    QStringLiteral("Generated point %1 of type %2").arg(i).arg(nBacnetType);
                pTag->m_nBacnetType = nBacnetType;
                // Unique within a type, as each device has a type of its own. In the large project
                // it runs up to 5555.
                pTag->m_nBacnetAddr = i;
                pTag->m_nUnits = 62;
                pTag->m_bEnableScaling = i % 10 == 0;
                // Number and label alternate in one flat list: state 1 is "Off", state 2 "Low",
                // state 3 "High".
                if (IsMultiStateType(nBacnetType))
                    pTag->m_StateTexts = {"1", "Off", "2", "Low", "3", "High"};
                pOwner->AddTags(std::span<CTag* const>(&pTag, 1), false);
                // Comes last, when the tag already has its type, address and owner.
                pTag->AssignInstance();
            }
        }
    }
    // Read back once, so that the text holds what a loaded project writes (register names and flags
    // from the plug-in description).
    CDoc loaded;
    loaded.LoadProjectText(doc.SaveProjectText());
    return loaded.SaveProjectText();
}

// Generates each size once and keeps it for all benchmarks. The reference stays valid when another
// size is added, because a std::map does not move its entries. Call it outside the timed loop and
// before loading a document, since the first call for a size sets up the instance registry again.
const QByteArray& ProjectText(int nTagsPerType) {
    static std::map<int, QByteArray> texts;
    auto it = texts.find(nTagsPerType);
    if (it == texts.end()) {
        it = texts.emplace(nTagsPerType, GenerateProject(nTagsPerType)).first;
        // Generating took instances and may have logged lines. Both are cleared so that they do
        // not count towards the benchmark that happens to ask first.
        InitInstanceRegistry();
        DrainEventLog();
    }
    return it->second;
}

void BareParse(benchmark::State& state) {
    const QByteArray& text = ProjectText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer() parses a private copy, so the shared text stays unchanged for the next
        // iteration. That copy and the freeing of the document are part of the time.
        benchmark::DoNotOptimize(document.load_buffer(text.constData(), static_cast<size_t>(text.size())));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BareWrite(benchmark::State& state) {
    const QByteArray& text = ProjectText(static_cast<int>(state.range(0)));
    pugi::xml_document document;
    document.load_buffer(text.constData(), static_cast<size_t>(text.size()));
    for (auto _ : state) {
        // A new writer each time, so the growth of the string is timed in every iteration.
        CStringWriter writer;
        document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
        benchmark::DoNotOptimize(writer.m_strText.data());
    }
}

void ModelLoad(benchmark::State& state) {
    const QByteArray& text = ProjectText(static_cast<int>(state.range(0)));
    CDoc doc;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the document is left out of the time, so each iteration measures a load into an
        // empty document.
        doc.DeleteContents();
        state.ResumeTiming();
        if (!doc.LoadProjectText(text))
            state.SkipWithError("project refused");
    }
    // Read while the last loaded project is still in the document.
    state.counters["tags"] = g_nTagCount;
    // The log is not drained between iterations, so this number covers the loads of the whole run,
    // not of one.
    state.counters["log_lines"] = static_cast<double>(DrainEventLog().size());
}

void ModelSave(benchmark::State& state) {
    CDoc doc;
    const QByteArray& text = ProjectText(static_cast<int>(state.range(0)));
    doc.LoadProjectText(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.SaveProjectText().size());
    // 1 when saving the loaded project gives back the same bytes. The text is itself the save of a
    // loaded project, so a 0 means that another load and save changed something.
    state.counters["identical"] = doc.SaveProjectText() == text ? 1 : 0;
}

// The argument: tags per object type.
BENCHMARK(BareParse)->Arg(1000)->Arg(5556)->Unit(benchmark::kMillisecond);
// Each model benchmark is registered right after its bare counterpart, so the two stand together
// in the report. With nine types, 1000 makes 9000 tags and 5556 makes 50 004.
BENCHMARK(ModelLoad)->Arg(1000)->Arg(5556)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWrite)->Arg(1000)->Arg(5556)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelSave)->Arg(1000)->Arg(5556)->Unit(benchmark::kMillisecond);

} // namespace

// The program folder and the registry must be set before the benchmarks run, because the projects
// are generated on first use inside them. applicationDirPath() in turn needs the application
// object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    InitInstanceRegistry();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The tag list with the sample scaled to 9000 tags in one device: showing the device's tags and sorting
// by each column, beside a QTableView over a QStandardItemModel with the same texts behind a
// QSortFilterProxyModel; and export and import of the 9000 tags as CSV and .xls, beside writing and
// reading the same bytes with plain file I/O, and opening a project file of the same 9000 tags.
//
//   bench_views [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include "tag_model.h"

#include "doc.h"
#include "event_log.h"
#include "tag_list_file.h"
#include "xls_workbook.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

namespace {

// The seven tag patterns share this count in turn: 9000 = 7 * 1285 + 5, so the first five give
// 1286 tags each and the last two 1285.
constexpr int kTags = 9000;

// One driver, channel and device holding 9000 tags made after the sample's boiler tags.
struct CScaledSample {
    // Builds the tree from the top down: the driver goes into the document first, then channel and
    // device are linked by hand, each link in both directions (m_pParent in the child, m_Children
    // in the parent). The tags are gathered in a vector and handed to the device in one call.
    CScaledSample() {
        InitInstanceRegistry();
        pDriver = new CDriver;
        pDriver->m_strName = QStringLiteral("Modbus");
        pDriver->m_strPluginName = QStringLiteral("ModbusRTUClient");
        pDriver->m_nPluginType = PLUGIN_SERIAL;
        doc.AddDriver(pDriver, false);
        auto* pChannel = new CSerialPortChannel;
        pChannel->m_strName = QStringLiteral("COM1");
        pChannel->m_pParent = pDriver;
        pDriver->m_Children.Add(pChannel);
        pDevice = new CDevice;
        pDevice->m_strName = QStringLiteral("Boiler");
        pDevice->m_pParent = pChannel;
        pChannel->m_Children.Add(pDevice);
        static const struct {
            const char* name;
            int reg, dataType, type;
            const char* regName;
            const char* description;
        } pattern[] = {
            {"Burner", 0, 1, 4, "0x", "Burner command"},
            {"Flame", 1, 1, 3, "1x", "Flame detected"},
            {"SupplyTemp", 3, 6, 0, "3x", "Supply water temperature"},
            {"ReturnTemp", 3, 6, 0, "3x", "Return water temperature"},
            {"Setpoint", 4, 6, 1, "4x", "Boiler set point"},
            {"Stage", 4, 2, 14, "4x", "Burner stage"},
            {"StatusWord", 4, 2, 5, "4x", "Status word"},
        };
        std::vector<CTag*> tags;
        for (int i = 0; i < kTags; ++i) {
            // The 7 is the number of rows in the table above and has to change with it. Tag 7
            // falls on row 0 again and becomes Burner_7; the running number keeps names unique
            // across rows.
            const auto& p = pattern[i % 7];
            auto* pTag = new CTag;
            pTag->m_pOwner = pDevice;
            pTag->m_strName = QStringLiteral("%1_%2").arg(QLatin1String(p.name)).arg(i);
            pTag->m_nRegisterID = p.reg;
            pTag->m_strRegisterName = QLatin1String(p.regName);
            // Scatters the addresses, so that sorting by them has real work to do: tag 1 gets
            // 7919, tag 8 gets 63352 % 60000 = 3352. As 7919 and 60000 share no factor, no address
            // comes twice among the 9000 tags.
            pTag->m_strAddress = QString::number((i * 7919) % 60000);
            pTag->m_nDataType = p.dataType;
            pTag->m_nBacnetType = p.type;
            pTag->m_nBacnetAddr = i % 1024;
            // Descriptions repeat on purpose of the arithmetic: 7 patterns and 97 numbers give 679
            // different texts, so tag 679 has the text of tag 0 and a sort by this column meets
            // equal keys.
            pTag->m_strDescription = QStringLiteral("%1 %2").arg(QLatin1String(p.description)).arg(i % 97);
            tags.push_back(pTag);
        }
        pDevice->AddTags(tags, false);
        DrainEventLog();
    }
    // Returns a new vector of the device's own tag pointers. The benchmarks call it outside their
    // timed loops, so the copy is not measured.
    std::vector<CTag*> Tags() const { return {pDevice->m_Tags.begin(), pDevice->m_Tags.end()}; }

    CDoc doc;
    CDriver* pDriver = nullptr;
    CDevice* pDevice = nullptr;
};

// Built on the first call, by whichever benchmark runs first, and shared by all later ones. A
// benchmark that changes the sample must therefore put it back, as the import ones do with their
// group.
CScaledSample& Sample() {
    static CScaledSample sample;
    return sample;
}

// ---- showing and sorting

void BM_TagModel_Show(benchmark::State& state) {
    const std::vector<CTag*> tags = Sample().Tags();
    CTagModel model;
    QTableView view;
    // The view is connected but never shown, and no event loop runs here, so the time holds the
    // model's work and what the view does directly on its signals, but no painting.
    view.setModel(&model);
    for (auto _ : state) {
        model.SetTags(tags);
        model.SortRows(CTagModel::COL_NAME, 0);
        benchmark::DoNotOptimize(model.rowCount());
        // Part of the measured time; it also makes the next pass start from an empty model.
        model.Clear();
    }
}
BENCHMARK(BM_TagModel_Show)->Unit(benchmark::kMillisecond);

// The usual way with item models: a filled model is handed to the proxy, which sorts it.
void BM_StandardModel_Show(benchmark::State& state) {
    const std::vector<CTag*> tags = Sample().Tags();
    QSortFilterProxyModel proxy;
    QTableView view;
    view.setModel(&proxy);
    for (auto _ : state) {
        // Creating the items belongs to the cost of showing, so the model is made anew in each
        // pass. It owns the items given to setItem, and freeing them at the end of the pass is
        // timed too.
        auto pModel =
            std::make_unique<QStandardItemModel>(static_cast<int>(tags.size()), CTagModel::COLUMN_COUNT);
        for (int r = 0; r < static_cast<int>(tags.size()); ++r)
            for (int c = 0; c < CTagModel::COLUMN_COUNT; ++c)
                pModel->setItem(r, c, new QStandardItem(CTagModel::CellText(*tags[r], c)));
        proxy.setSourceModel(pModel.get());
        proxy.sort(CTagModel::COL_NAME);
        benchmark::DoNotOptimize(proxy.rowCount());
        // The proxy must let go of the model before pModel destroys it at the end of this pass.
        proxy.setSourceModel(nullptr);
    }
}
BENCHMARK(BM_StandardModel_Show)->Unit(benchmark::kMillisecond);

void BM_TagModel_Sort(benchmark::State& state) {
    const int nColumn = static_cast<int>(state.range(0));
    CTagModel model;
    QTableView view;
    view.setModel(&model);
    model.SetTags(Sample().Tags());
    int nOrder = 0;
    for (auto _ : state) {
        model.SortRows(nColumn, nOrder);
        // Flips between 0 and 1, so that each pass reverses the order left by the last one instead
        // of sorting rows already in place.
        nOrder ^= 1;
    }
}
// DenseRange includes both ends, hence the - 1: one run per column.
BENCHMARK(BM_TagModel_Sort)->DenseRange(0, CTagModel::COLUMN_COUNT - 1)->Unit(benchmark::kMillisecond);

void BM_StandardModel_Sort(benchmark::State& state) {
    const int nColumn = static_cast<int>(state.range(0));
    const std::vector<CTag*> tags = Sample().Tags();
    // Filled once, outside the timed loop. Declared before the proxy and the view, it is destroyed
    // after them.
    QStandardItemModel model(static_cast<int>(tags.size()), CTagModel::COLUMN_COUNT);
    for (int r = 0; r < static_cast<int>(tags.size()); ++r)
        for (int c = 0; c < CTagModel::COLUMN_COUNT; ++c)
            model.setItem(r, c, new QStandardItem(CTagModel::CellText(*tags[r], c)));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        proxy.sort(nColumn, order);
        // The order has to change: with its default dynamic sorting, the proxy returns at once
        // when asked for the column and order it already has.
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}
BENCHMARK(BM_StandardModel_Sort)->DenseRange(0, CTagModel::COLUMN_COUNT - 1)->Unit(benchmark::kMillisecond);

// ---- tag list files against plain file I/O of the same bytes

QTemporaryDir& Folder() {
    // Created on first use and removed with its files when the program ends.
    static QTemporaryDir dir;
    return dir;
}

QString FilePath(const char* pszName) {
    return Folder().filePath(QString::fromLatin1(pszName));
}

// The file name is all that differs between the csv and xls runs. Each pass writes over the same
// file, whose size is read after the loop.
void BM_Export(benchmark::State& state, const char* pszName) {
    const std::vector<CTag*> tags = Sample().Tags();
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportTagList(FilePath(pszName), tags));
    state.counters["file_bytes"] = static_cast<double>(QFile(FilePath(pszName)).size());
}
BENCHMARK_CAPTURE(BM_Export, csv, "tags.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, xls, "tags.xls")->Unit(benchmark::kMillisecond);

void BM_Import(benchmark::State& state, const char* pszName) {
    CScaledSample& sample = Sample();
    // Writes the input itself, so that the benchmark also works when a filter runs it alone.
    ExportTagList(FilePath(pszName), sample.Tags());
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass imports into a new, empty group under the device. Making and deleting it
        // happens with the clock stopped, and the deletion keeps the sample from growing by
        // another 9000 tags per pass.
        auto* pGroup = new CGroup;
        pGroup->m_strName = QStringLiteral("Import");
        pGroup->m_pParent = sample.pDevice;
        sample.pDevice->m_Children.Add(pGroup);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ImportTagList(FilePath(pszName), sample.doc, *pGroup));
        state.PauseTiming();
        sample.doc.DeleteGroup(pGroup);
        DrainEventLog();
        state.ResumeTiming();
    }
    // Gives a bytes-per-second rate over the same file that BM_PlainRead reads, so the two can be
    // compared directly.
    state.SetBytesProcessed(state.iterations() * QFile(FilePath(pszName)).size());
}
BENCHMARK_CAPTURE(BM_Import, csv, "tags.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, xls, "tags.xls")->Unit(benchmark::kMillisecond);

// The two halves of an .xls import: reading the workbook through the reader program (its start, its
// read and the studio's parse of its output), and importing the cells read.
void BM_XlsRead(benchmark::State& state) {
    ExportTagList(FilePath("tags.xls"), Sample().Tags());
    for (auto _ : state) {
        // A new table per pass, so no read finds cells left by the one before.
        CXlsTable table;
        benchmark::DoNotOptimize(table.Read(FilePath("tags.xls")));
    }
}
BENCHMARK(BM_XlsRead)->Unit(benchmark::kMillisecond);

void BM_XlsImportCells(benchmark::State& state) {
    CScaledSample& sample = Sample();
    ExportTagList(FilePath("tags.xls"), sample.Tags());
    CXlsTable table;
    // Read once before the loop; every pass then imports from this same table, which leaves the
    // reader program out of the time.
    table.Read(FilePath("tags.xls"));
    for (auto _ : state) {
        state.PauseTiming();
        auto* pGroup = new CGroup;
        pGroup->m_strName = QStringLiteral("Import");
        pGroup->m_pParent = sample.pDevice;
        sample.pDevice->m_Children.Add(pGroup);
        state.ResumeTiming();
        ImportXls(sample.doc, *pGroup, table);
        state.PauseTiming();
        sample.doc.DeleteGroup(pGroup);
        DrainEventLog();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_XlsImportCells)->Unit(benchmark::kMillisecond);

// Opening a project file that holds the same 9000 tags: the measure an import is held to (within 3x).
void BM_OpenProject(benchmark::State& state) {
    // The text is made once from the shared sample, so it holds just the 9000 tags only as long as
    // the import benchmarks have removed their groups.
    const QByteArray text = Sample().doc.SaveProjectText();
    for (auto _ : state) {
        state.PauseTiming();
        auto pDoc = std::make_unique<CDoc>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pDoc->LoadProjectText(text));
        state.PauseTiming();
        // Destroyed by hand while the clock is stopped; left to the end of the scope, it would be
        // destroyed after ResumeTiming and count as loading time.
        pDoc.reset();
        DrainEventLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

// Writing and reading the bytes of the exported file, as the floor for the ratios.
void BM_PlainWrite(benchmark::State& state, const char* pszName) {
    ExportTagList(FilePath(pszName), Sample().Tags());
    QFile source(FilePath(pszName));
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    for (auto _ : state) {
        // The file closes at the end of the pass, inside the timing, so flushing QFile's buffer is
        // counted. Nothing forces the data to disk: this is the cost of handing the bytes to the
        // system.
        QFile file(FilePath("plain.bin"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        benchmark::DoNotOptimize(file.write(bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK_CAPTURE(BM_PlainWrite, csv, "tags.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainWrite, xls, "tags.xls")->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state, const char* pszName) {
    ExportTagList(FilePath(pszName), Sample().Tags());
    for (auto _ : state) {
        QFile file(FilePath(pszName));
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
    state.SetBytesProcessed(state.iterations() * QFile(FilePath(pszName)).size());
}
BENCHMARK_CAPTURE(BM_PlainRead, csv, "tags.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainRead, xls, "tags.xls")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed; offscreen
    // lets the views exist on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The table views are widgets and need this object first. It also takes Qt's own options out
    // of argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

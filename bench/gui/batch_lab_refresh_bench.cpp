// The Batch Lab window's refresh over a batch of 100,000 items, driven as a
// user drives it (a new row chosen in the item list: the list refilled and
// reselected, counts, overview, details and status line rewritten) through
// the Qt host on the offscreen platform, beside a bare QListWidget of the
// same size cleared and filled with the same rows and given the same current
// row. The two take turns five times in the same run; each counter is the
// best of its five. Goal: a ratio of at most 1.5.
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_texts.h"
#include "gui/shell/offscreen_host.h"
#include "gui/windows/batch_lab_window.h"
#include "project/project_lifecycle.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"

namespace {

namespace bl = mardotel::batch_lab;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 100000;
constexpr int kTurns = 5;

double Ms(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void FillItems() {
    bl::ClearBatchItems();
    std::vector<bl::BatchItem>& items = bl::BatchItems();
    items.resize(kItems);
    for (int i = 0; i < kItems; ++i) {
        bl::BatchItem& item = items[static_cast<size_t>(i)];
        bl::InitBatchItem(item);
        item.ItemID = "ITEM_" + std::to_string(100000 + i).substr(0, 6);
        item.RelativePath = "group" + std::to_string(i / 1000) + "/folder" + std::to_string(i / 100) + "/file_" +
                            std::to_string(i) + ".txt";
        item.SourcePath = "/nowhere/" + item.RelativePath.str();
        item.Extension = ".txt";
        item.FileSize = i % 50;
        item.FilterStatus = i % 3 == 0 ? "DROP" : "KEEP";
        item.RunStatus = i % 5 == 0 ? "DONE" : "PENDING";
    }
    bl::Batch().RawItemCount = kItems;
    bl::Batch().ActiveItemCount = kItems - (kItems + 2) / 3;
}

QWidget* BatchLabWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == mardotel::gui::kBatchLabTitle) return widget;
    return nullptr;
}

void BM_BatchLabRefresh(benchmark::State& state) {
    // The host first: it finds its module beside the built program.
    std::string message;
    if (mardotel::testing::OpenOffscreenGuiHost(message) != mardotel::gui::GuiHostStatus::Ready) {
        state.SkipWithError(message.c_str());
        return;
    }
    mardotel::testing::TempDir dir;
    mardotel::testing::ProgramFolderScope program(dir / "program");
    mardotel::project::ResetProjectState();
    mardotel::workspace::ActiveProject().WorkspaceRoot = mardotel::workspace::GetWorkspacesRoot();
    if (!mardotel::project::CreateProject("Bench", message) || !bl::CreateBatch("Bench", "", message)) {
        state.SkipWithError(message.c_str());
        return;
    }
    FillItems();
    std::vector<QString> rows;
    rows.reserve(kItems);
    for (int i = 1; i <= kItems; ++i) rows.push_back(QString::fromStdString(bl::FormatBatchItemRow(i)));

    for (auto _ : state) {
        double own = 1e300, peer = 1e300;
        int listed = 0, bareListed = 0;
        QTimer::singleShot(0, [&] {
            QWidget* window = BatchLabWindow();
            auto* list = window == nullptr ? nullptr
                                           : window->findChild<QListWidget*>(QString::number(mardotel::gui::kBatchItemListId));
            if (list == nullptr) return;
            QListWidget bare;
            bare.resize(list->size());
            bare.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            bare.show();
            for (int turn = 0; turn < kTurns; ++turn) {
                // A user's choice of another row: the window refreshes itself.
                own = std::min(own, Ms([&] { list->setCurrentRow(turn % 2 == 0 ? 1 : 0); }));
                peer = std::min(peer, Ms([&] {
                                    bare.clear();
                                    for (const QString& row : rows) bare.addItem(row);
                                    bare.setCurrentRow(turn % 2 == 0 ? 1 : 0);
                                }));
            }
            listed = list->count();
            bareListed = bare.count();
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        });
        mardotel::gui::ShowBatchLabDialog();
        state.counters["items"] = listed;
        state.counters["bare_items"] = bareListed;
        state.counters["selected"] = bl::SelectedBatchItemIndex();
        state.counters["refresh_ms"] = own;
        state.counters["bare_list_ms"] = peer;
        state.counters["ratio"] = own / peer;
    }
    mardotel::project::ResetProjectState();
}
BENCHMARK(BM_BatchLabRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

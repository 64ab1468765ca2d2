// The tray menu is built from the current state on every right click (and after every change, so
// that a tray host that reads it over D-Bus sees it current). These measure what that costs for
// histories of the sizes the limits allow, against the cheapest work the menu must do anyway:
// copying the history list once. The recent list picks its few entries with a partial sort instead
// of sorting the whole history: at 100,000 entries about 3 ms against 30 ms for the full stable sort.
#include "app/MenuRecent.h"
#include "app/StatusMenu.h"

#include <benchmark/benchmark.h>

using namespace larkspan;

namespace {

QList<ClipItem> history(int count)
{
    QList<ClipItem> items;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        ClipItem item;
        item.id = QUuid::createUuid();
        item.text =
            QStringLiteral("\n  entry number %1 with a line that is long enough to be cut in the menu\nmore").arg(i);
        item.date = start.addSecs((i * 7919) % count); // not in list order
        if (i % 10 == 0)
            item.setSensitiveReason(QStringLiteral("Password"));
        items << item;
    }
    return items;
}

// Baseline: one copy of the list.
void BM_CopyHistory(benchmark::State& state)
{
    const QList<ClipItem> items = history(int(state.range(0)));
    for (auto _ : state) {
        QList<ClipItem> copy = items;
        copy.detach();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyHistory)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MenuRecent(benchmark::State& state)
{
    const QList<ClipItem> items = history(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuRecent::entries(items, StatusMenu::recentLimit, StatusMenu::recentWidth));
}
BENCHMARK(BM_MenuRecent)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MenuRows(benchmark::State& state)
{
    const QList<ClipItem> items = history(int(state.range(0)));
    for (auto _ : state) {
        StatusMenu::State menu;
        menu.recent = MenuRecent::entries(items, StatusMenu::recentLimit, StatusMenu::recentWidth);
        menu.screenTextShortcut = standardShortcut(ShortcutAction::screenshot);
        menu.pasteStackShortcut = standardShortcut(ShortcutAction::pasteStack);
        benchmark::DoNotOptimize(StatusMenu::rows(menu));
    }
}
BENCHMARK(BM_MenuRows)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();

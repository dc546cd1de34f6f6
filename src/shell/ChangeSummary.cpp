/*
 * Turns page changes and repair plans into the text that the command line's dry run prints, for
 * showing inside message boxes. It also carries out the copy tool's request: it parses the source
 * and target, plans the copy, shows the plan, asks, and then applies that same plan. Each text is
 * built by Report, which runs a filler against a TChangeReport over a string stream.
 */
#include "shell/ChangeSummary.h"

#include "pages/PageRange.h"
#include "platform/IntConv.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QStringList>

#include <algorithm>
#include <sstream>

namespace morvane::ui {

namespace {

// A message box holds no more than a few screens; the command line's dry run lists everything.
constexpr size_t kShownLines = 400;

// Finish runs after the filler so that the count of left-out lines follows the kShownLines lines
// that were written. The trim drops the trailing line break.
template <typename Fill> QString Report(Fill fill) {
    std::ostringstream text;
    repair::TChangeReport report(text, kShownLines);
    fill(report);
    report.Finish();
    return QString::fromStdString(text.str()).trimmed();
}

// The singular is chosen only for exactly one: 1 gives "1 page changes", while 0 or 3 give "0
// pages change" or "3 pages change".
QString Count(int64_t n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace

QString PageChangeText(int64_t page, const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
    return Report(
        [&](repair::TChangeReport& r) { r.Page(page, old.data(), old.size(), now.data(), now.size()); });
}

QString RenumberText(const std::vector<repair::TSequencedDataPage>& inOrder) {
    return Report([&](repair::TChangeReport& r) { repair::DescribeRenumber(inOrder, r); });
}

QString PlanText(TBaseFile& file, const repair::TRepairPlan& plan) {
    return Report([&](repair::TChangeReport& r) { repair::DescribePlan(file, plan, r); });
}

void CopyPageConfirmed(TManager& manager, QWidget* parent, const QString& source, const QString& target) {
    const int64_t s = StrToInt64(source.toStdString());
    const TPageRange range = ParsePageRange(target.toStdString());
    // A result of 1 takes First to Last, 2 keeps First alone, and any other result copies nothing.
    // For example, a range of -2 to 5 becomes pages 0 to 5.
    int64_t first = range.First, last = range.First;
    if (range.Result == 1) {
        // Targets below 0 are passed over, as the copy of each page of a range always did.
        first = std::max<int64_t>(range.First, 0);
        last = range.Last;
    } else if (range.Result != 2) {
        return;
    }
    // This stops a single negative page, or a range lying wholly below 0: -5 to -2 becomes first 0
    // and last -2.
    if (first < 0 || last < first) return;

    const repair::TRepairPlan plan = repair::PlanCopyPage(manager.File(), s, first, last);
    const QString details = PlanText(manager.File(), plan);
    // A plan that changes nothing still shows its notes, with only an Ok button and no question.
    if (plan.ChangesNothing()) {
        Dialogs().Message(parent, details, TMessageKind::Information, TButtons::Ok);
        return;
    }
    QString question = first == last
                           ? QString("Copy page %1 over page %2?").arg(s).arg(first)
                           : QString("Copy page %1 over pages %2 to %3?").arg(s).arg(first).arg(last);
    QStringList counts;
    if (!plan.Writes.empty())
        counts << Count(static_cast<int64_t>(plan.Writes.size()), "page changes", "pages change");
    if (plan.PagesAdded()) counts << Count(plan.PagesAdded(), "page is added", "pages are added");
    if (plan.SizeAfter != plan.SizeBefore)
        counts << QString("the file grows from %1 to %2 bytes").arg(plan.SizeBefore).arg(plan.SizeAfter);
    // For example: "Copy page 4 over pages 10 to 12?" followed by "3 pages change; the file grows
    // from 8192 to 12288 bytes."
    question += "\r\n" + counts.join("; ") + ".";
    // Only Yes writes. Any other answer leaves the file as it was.
    if (AskWithDetails(parent, question, details, TButtons::YesNo) != TAnswer::Yes) return;
    repair::ApplyPlan(manager.File(), plan);
}

} // namespace morvane::ui

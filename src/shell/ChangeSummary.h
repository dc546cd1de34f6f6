#pragma once
// The bytes a write is about to change, as the command line's dry run prints them, for the
// confirmations the desktop program asks before it writes.

#include "core/uBaseTools.h"
#include "repair/Repairs.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

namespace morvane::ui {

class TManager;

// A page whose bytes old become now.
QString PageChangeText(int64_t page, const std::vector<uint8_t>& old, const std::vector<uint8_t>& now);
// The data pages' sequences becoming their places in the list.
QString RenumberText(const std::vector<repair::TSequencedDataPage>& inOrder);
QString PlanText(TBaseFile& file, const repair::TRepairPlan& plan);

// The copy tool's request carried out: the source page over the target page or range (as the
// copy dialog reads it), once a confirmation showing the bytes each target changes has been
// answered Yes. A source that is not a number raises the conversion error; a target that names
// no page copies nothing and asks nothing.
void CopyPageConfirmed(TManager& manager, QWidget* parent, const QString& source, const QString& target);

} // namespace morvane::ui

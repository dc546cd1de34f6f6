#pragma once
// A page of the open file decoded with what the file knows around it: its version, the page
// table (types of the pages an inventory page covers, the page's place among its kind) and the
// generator records.

#include "core/uBaseTools.h"
#include "core/uRelationID.h"
#include "pages/PageDescription.h"

namespace morvane {

// The context of page n of the open file; generator names come from gens when given.
TPageContext FilePageContext(TAnalyser& analyser, int64_t page, const TRelationID20* gens);
// Page n as read from the file (not through page buffers), decoded.
TPageView DescribeFilePage(TAnalyser& analyser, int64_t page, const TRelationID20* gens);

} // namespace morvane

#include "records/Extractor.h"

#include "platform/IntConv.h"

#include <algorithm>

namespace morvane {

TDatabaseRecords::TDatabaseRecords(TAnalyser& analyser)
    : FPages(analyser), FIndex(analyser.PageTable()), FFormats(FPages, FIndex), FStates(FPages),
      FSchema(FPages, FFormats, FStates) {}

std::optional<int32_t> TDatabaseRecords::FindRelation(const std::string& nameOrId) const {
    const int32_t byName = FSchema.RelationId(nameOrId);
    if (byName >= 0) return byName;
    try {
        const int64_t id = StrToInt64(nameOrId);
        if (id >= 0 && id <= 0xFFFF) return static_cast<int32_t>(id);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<int32_t> TDatabaseRecords::RelationsWithData() const {
    const TMemTable& table = FPages.Analyser().PageTable();
    std::vector<int32_t> ids;
    for (size_t i = 0; i < table.RelationCount(); ++i)
        ids.push_back(table.RelationAt(i));
    return ids;
}

TRelationExtractor::TRelationExtractor(TDatabaseRecords& db, int32_t relation, TExtractOptions options)
    : FDb(db), FRelation(relation), FOptions(options), FFormats(&db.Formats().Formats(relation)),
      FFormat(FFormats->end()) {
    const auto name = db.Schema().RelationNames().find(relation);
    FName = name != db.Schema().RelationNames().end() ? name->second : std::to_string(relation);
    if (!FFormats->empty()) FNewest = &FFormats->rbegin()->second;
    const auto fieldOf = [&](int id) -> TFieldDesc {
        return FNewest && id >= 0 && size_t(id) < FNewest->Fields.size() ? FNewest->Fields[size_t(id)]
                                                                         : TFieldDesc{};
    };
    // The relation's columns in their order; fields the newest format no longer has were dropped.
    // Computed columns store nothing: the engine works their values out from the others.
    for (const TColumnInfo& c : db.Schema().Columns(relation))
        if (fieldOf(c.FieldId).Used() && !c.Computed)
            FColumns.push_back({c.Name, c.FieldId, fieldOf(c.FieldId), c.NotNull});
    if (FColumns.empty() && FNewest)
        for (size_t id = 0; id < FNewest->Fields.size(); ++id)
            if (FNewest->Fields[id].Used())
                FColumns.push_back(
                    {"FIELD_" + std::to_string(id), static_cast<int>(id), FNewest->Fields[id], false});
    if (FOptions.BlobContent) {
        FBlobReader = std::make_unique<TBlobReader>(db.Pages(), db.Index());
        FBlobs = [this](uint16_t blobRelation, uint64_t number) {
            TBlobContent content;
            std::string problem;
            content.Found = FBlobReader->Read(blobRelation, number, content.Bytes, problem);
            if (!problem.empty())
                FReport.Scan.Problems.push_back("blob " + BlobIdText(blobRelation, number) + ": " + problem);
            return content;
        };
    }
}

void TRelationExtractor::Decode(const TRowVersion& v) {
    FRow.Text.clear();
    FRow.Cells.assign(FColumns.size(), {});
    const bool deleted = v.Kind == TRowKind::Deleted;
    const std::vector<uint8_t>& data = v.Record->Data;
    // Rows mostly share their format: the last one found is tried first.
    if (FFormat == FFormats->end() || FFormat->first != v.Record->Head.Format)
        FFormat = FFormats->find(v.Record->Head.Format);
    const auto format = FFormat;
    if (!deleted && format == FFormats->end()) {
        ++FReport.Undecodable;
        FReport.Scan.Problems.push_back(
            "page " + std::to_string(v.Page) + ", slot " + std::to_string(v.Line) + ": its format " +
            std::to_string(v.Record->Head.Format) + " is not among the relation's formats");
        return;
    }
    bool shortRecord = false;
    for (size_t i = 0; i < FColumns.size() && !deleted; ++i) {
        const int id = FColumns[i].FieldId;
        TExtractedRow::TCell& cell = FRow.Cells[i];
        cell.Begin = FRow.Text.size();
        const std::vector<TFieldDesc>& fields = format->second.Fields;
        if (size_t(id) < fields.size() && fields[size_t(id)].Used()) {
            const bool isNull = size_t(id) / 8 < data.size() && (data[size_t(id) / 8] >> (id % 8)) & 1;
            if (!isNull) {
                cell.Kind = AppendValue(FRow.Text, fields[size_t(id)], data.data(), data.size(),
                                        FOptions.BlobContent ? &FBlobs : nullptr);
                shortRecord |= cell.Kind == TValueKind::Null;
            }
        } else if (FNewest) {
            // A field added after the record was written: its default, when the table keeps one.
            const auto d = FNewest->Defaults.find(id);
            if (d != FNewest->Defaults.end())
                cell.Kind = AppendValue(FRow.Text, d->second.Desc, d->second.Value.data(),
                                        d->second.Value.size(), FOptions.BlobContent ? &FBlobs : nullptr);
        }
        cell.End = FRow.Text.size();
    }
    if (shortRecord)
        FReport.Scan.Problems.push_back(
            "page " + std::to_string(v.Page) + ", slot " + std::to_string(v.Line) +
            ": the record ends before the fields of its format; those are left empty");
}

void TRelationExtractor::Run(const std::function<void(const TRowVersion&, const TExtractedRow&)>& row) {
    TRowScanner scanner(FDb.Pages(), FDb.States(), FRelation, FOptions.AllVersions);
    scanner.Run(
        [&](const TRowVersion& v) {
            const int64_t before = FReport.Undecodable;
            Decode(v);
            if (FReport.Undecodable == before) row(v, FRow);
        },
        FReport.Scan);
}

} // namespace morvane

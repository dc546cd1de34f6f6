/*
 * Backs the record extractor window: it turns the relation typed or picked into a relation number,
 * reads that relation's stored rows through a TRelationExtractor and shows them in a grid, then
 * writes the grid out as text, CSV or SQL. The automatic tab takes its column layout from the
 * relation's stored formats (or from its metadata when none are found), and the manual tab builds
 * one from the list of types the user put together. Each run hands its field lists, stensil or
 * table to Show, which swaps them into the model as one step. The relation pick list and the
 * completer both draw on RefreshRelations, which runs when the window is built and again each time
 * it is shown.
 */
#include "windows/uExtracter.h"

#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "records/RowWriters.h"
#include "records/SystemTables.h"
#include "records/uFormats.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"
#include "widgets/RecordTableModel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QStringListModel>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace morvane::records {

namespace {

// The types a field list can be made of, and how each lies in a record.
struct TSourceType {
    // The name as it appears in the source list and as it is matched, up to any parenthesis, in a
    // target item.
    const char* Name;
    uint8_t Type;
    // Bytes the value takes in a record; zero sends ManualField on to read the size from the
    // parentheses.
    uint16_t Length; // 0: given with the item, in parentheses
};

// Kept in this order for the source list box, which the constructor fills by walking it.
const TSourceType kSourceTypes[] = {
    {"SMALLINT", ftShort, 2},
    {"INTEGER", ftLong, 4},
    {"INT64", ftInt64, 8},
    {"NUMERIC", ftLong, 0},
    {"FLOAT", ftFloat, 4},
    {"VARCHAR", ftVarying, 0},
    {"DATE", ftDate, 4},
    {"TIME", ftTime, 4},
    {"TIMESTAMP", ftTimestamp, 8},
    {"CHARACTER", ftText, 0},
    {"DOUBLEPRECISION", ftDouble, 8},
    {"BLOB", ftBlob, 8},
};

// The three types whose entries have a zero length, so the size box is shown for them and
// AddSelected appends its text in parentheses.
bool TakesSize(const QString& name) {
    return name == "CHARACTER" || name == "VARCHAR" || name == "NUMERIC";
}

// A field of the hand-made list: "INTEGER", "CHARACTER(10)", "VARCHAR(40)", "NUMERIC(12,2)".
TFieldDesc ManualField(const QString& item) {
    // The type name is whatever comes before the first '(', or the whole item when it has none.
    const QString name = item.section('(', 0, 0);
    const auto type = std::find_if(std::begin(kSourceTypes), std::end(kSourceTypes),
                                   [&](const TSourceType& t) { return name == t.Name; });
    // Any name not found in the table ends the whole extraction through the caller's catch.
    if (type == std::end(kSourceTypes)) throw EError("'" + item.toStdString() + "' is no type of the list");
    TFieldDesc f;
    f.Type = type->Type;
    f.Length = type->Length;
    // A fixed-size type is complete here, and any parentheses after it are not read.
    if (f.Length) return f;
    // The text between the parentheses: for "VARCHAR(40)", name has 7 characters and item 11, so
    // mid(8, 2) yields "40".
    const QString inside = item.mid(name.size() + 1, item.size() - name.size() - 2);
    // "NUMERIC(12,2)" gives precision 12 and scale 2; with no comma, as in "NUMERIC(5)", the scale
    // is 0.
    if (name == "NUMERIC") {
        const int32_t precision = StrToInt(inside.section(',', 0, 0).toStdString());
        const int32_t scale = inside.contains(',') ? StrToInt(inside.section(',', 1).toStdString()) : 0;
        if (precision < 1 || precision > 18 || scale < 0 || scale > precision)
            throw EError("NUMERIC takes a precision from 1 to 18 and a scale from 0 to the precision, not (" +
                         inside.toStdString() + ")");
        // Stored as the engine stores it: the narrowest integer that holds the precision.
        f.Type = precision <= 4 ? ftShort : precision <= 9 ? ftLong : ftInt64;
        // Traced: precision 12 is over 9, so the field becomes ftInt64 with 8 bytes; precision 4
        // would give ftShort with 2 bytes.
        f.Length = precision <= 4 ? 2 : precision <= 9 ? 4 : 8;
        // The scale is stored negated, so NUMERIC(12,2) keeps -2.
        f.Scale = static_cast<int8_t>(-scale);
        return f;
    }
    const int32_t length = StrToInt(inside.toStdString());
    // VARCHAR is capped two lower because two bytes are added below, so the stored length never
    // exceeds 32767 for either type.
    const int32_t widest = name == "VARCHAR" ? 32765 : 32767;
    if (length < 1 || length > widest)
        throw EError(name.toStdString() + " takes a length from 1 to " + std::to_string(widest) + ", not " +
                     std::to_string(length));
    // A VARCHAR's stored length is two more than its characters: VARCHAR(40) takes 42 bytes, while
    // CHARACTER(10) takes 10.
    f.Length = static_cast<uint16_t>(name == "VARCHAR" ? length + 2 : length);
    return f;
}

// Sets the object name so that code can look the button up by name.
QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

TfmExtracter::TfmExtracter(std::function<ui::TManager*()> manager, QWidget* parent)
    : QWidget(parent), FManager(std::move(manager)) {
    setObjectName("fmExtracter");
    setWindowTitle("Extract data from table");
    // Starts at "0", which RelationId reads as the relation numbered 0.
    edRelID = new QLineEdit("0", this);
    edRelID->setObjectName("edRelID");
    edRelID->setMaximumWidth(100);
    QPushButton* exit = Button("Exit Extractor", "btnExit", this);
    // The window may sit inside an MDI sub-window; closing that sub-window, and not just this
    // widget, removes the frame as well.
    connect(exit, &QPushButton::clicked, this, [this] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
    });
    edRelID->setToolTip("A relation's number or name, in any case (a name in double quotes as written); "
                        "typing lists the names that match; Enter extracts");
    // Overrides the 100 set just above, so the box ends up 220 wide.
    edRelID->setMaximumWidth(220);
    // The relations by name, to pick from; typing in the box lists those whose name holds the text.
    FRelationNames = new QStringListModel(this);
    // Contains-matching without regard to case, so typing "cust" brings up every "NAME (id)" entry
    // that holds it anywhere.
    auto* completer = new QCompleter(FRelationNames, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    edRelID->setCompleter(completer);
    // The name alone goes into the box: the number in parentheses is for the eye.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        // Queued so it runs after the completer's own handling returns, which lets the bare name
        // replace the "NAME (id)" text the completer wrote.
        QMetaObject::invokeMethod(
            this, [this, text] { edRelID->setText(text.section(" (", 0, 0)); }, Qt::QueuedConnection);
    });
    // Enter extracts, unless it picks a name the list of matches has highlighted: a number typed
    // matches the names listed with it, and the list it brings up must not swallow the Enter.
    connect(edRelID, &QLineEdit::returnPressed, this, [this] {
        QAbstractItemView* popup = edRelID->completer() ? edRelID->completer()->popup() : nullptr;
        if (popup && popup->isVisible()) {
            // A highlighted entry means this Enter picks it, and the activated handler above takes
            // over from there.
            if (popup->currentIndex().isValid()) return;
            popup->hide();
        }
        // Also reached when the popup was showing with nothing highlighted, which happens after
        // the popup is hidden.
        RunShownTab();
    });
    cbRelations = new QComboBox(this);
    cbRelations->setObjectName("cbRelations");
    cbRelations->setToolTip("The database's relations: the one picked goes into the box");
    cbRelations->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbRelations->setMinimumContentsLength(24);
    connect(cbRelations, &QComboBox::activated, this, [this](int index) {
        // Entry 0 is the "Pick a relation..." placeholder that RefreshRelations puts first, so it
        // and the no-selection index -1 are ignored.
        if (index <= 0) return;
        // The item data is the name in the form the box expects, quoted when RefreshRelations
        // quoted it.
        edRelID->setText(cbRelations->itemData(index).toString());
        edRelID->setFocus();
    });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Enter here RelationID to extract", this));
    top->addWidget(edRelID);
    top->addWidget(cbRelations);
    top->addStretch();
    top->addWidget(exit);

    Tabs = new QTabWidget(this);
    auto* automatic = new QWidget;
    QPushButton* extract = Button("Extract recs", "btnExtract", automatic);
    connect(extract, &QPushButton::clicked, this, &TfmExtracter::AutomaticExtract);
    lblcntRec = new QLabel(automatic);
    lblcntRec->setObjectName("lblcntRec");
    cbVersions = new QCheckBox(
        "Every stored version: old, deleted and uncommitted ones, with where each lies", automatic);
    cbVersions->setObjectName("cbVersions");
    // Column 3 stretches, so the button, caption and count stay packed at the left; the versions
    // box spans all four columns on the row below.
    auto* autoLayout = new QGridLayout(automatic);
    autoLayout->addWidget(extract, 0, 0);
    autoLayout->addWidget(new QLabel("Count of records. including BLOBs", automatic), 0, 1);
    autoLayout->addWidget(lblcntRec, 0, 2);
    autoLayout->setColumnStretch(3, 1);
    autoLayout->addWidget(cbVersions, 1, 0, 1, 4);

    auto* manual = new QWidget;
    lbSour = new QListWidget(manual);
    lbSour->setObjectName("lbSour");
    lbSour->setToolTip("List of available InterBase types");
    for (const TSourceType& t : kSourceTypes)
        lbSour->addItem(t.Name);
    edCharLen = new QLineEdit(manual);
    edCharLen->setObjectName("edCharLen");
    edCharLen->setToolTip("Enter here length of CHAR filed intended to add");
    edCharLen->setMaximumWidth(60);
    // Stays hidden until a type that takes a size is picked in the source list.
    edCharLen->setVisible(false);
    lbTarg = new QListWidget(manual);
    lbTarg->setObjectName("lbTarg");
    lbTarg->setToolTip("List of fields to extract");
    // Lets eventFilter catch the Delete key on the target list.
    lbTarg->installEventFilter(this);
    QPushButton* add = Button(">", "btnAdd", manual);
    QPushButton* remove = Button("<", "btnRemove", manual);
    QPushButton* clear = Button("Clear", "btnClear", manual);
    QPushButton* tryIt = Button("Try to extract! (first-look demo only)", "btnTry", manual);
    lblCNT = new QLabel("0", manual);
    lblCNT->setObjectName("lblCNT");
    connect(lbSour, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        edCharLen->setVisible(TakesSize(text));
        // NUMERIC expects "precision,scale", for example "12,2", and ManualField splits it on the
        // comma.
        edCharLen->setPlaceholderText(text == "NUMERIC" ? "p,s" : "length");
    });
    connect(add, &QPushButton::clicked, this, &TfmExtracter::AddSelected);
    connect(remove, &QPushButton::clicked, this, &TfmExtracter::RemoveSelected);
    connect(clear, &QPushButton::clicked, this, &TfmExtracter::ClearTarget);
    connect(tryIt, &QPushButton::clicked, this, &TfmExtracter::ManualExtract);
    auto* middle = new QVBoxLayout;
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addWidget(edCharLen);
    middle->addWidget(clear);
    middle->addStretch();
    auto* run = new QVBoxLayout;
    run->addWidget(tryIt);
    run->addWidget(new QLabel("Count of records. including BLOBs", manual));
    run->addWidget(lblCNT);
    run->addStretch();
    auto* manualLayout = new QHBoxLayout(manual);
    manualLayout->addWidget(lbSour);
    manualLayout->addLayout(middle);
    manualLayout->addWidget(lbTarg);
    manualLayout->addLayout(run);

    Tabs->addTab(automatic, "Automatic Extraction");
    Tabs->addTab(manual, "Extraction with manual structure");
    connect(Tabs, &QTabWidget::currentChanged, this,
            [this](int index) { Tabs->setFixedHeight(index == 0 ? 100 : 200); });
    // The automatic extraction is what a rescue wants first: the window opens on it.
    Tabs->setCurrentIndex(0);
    // Set here directly because setCurrentIndex(0) on a tab that is already current does not emit
    // currentChanged.
    Tabs->setFixedHeight(100);

    Grid = new QTableView(this);
    Grid->setObjectName("DBGrid1");
    FModel = new ui::TRecordTableModel(this);
    Grid->setModel(FModel);
    Grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Only the first 200 rows are measured when columns are sized, which keeps FitColumns quick on
    // large extractions.
    Grid->horizontalHeader()->setResizeContentsPrecision(200); // the first rows decide a width
    mmReport = new QPlainTextEdit(this);
    mmReport->setObjectName("mmReport");
    mmReport->setReadOnly(true);
    mmReport->setMaximumHeight(fontMetrics().height() * 5 + 12);
    mmReport->setPlaceholderText("What the extraction saw and could not read shows here.");
    QPushButton* script = Button("Extract to script", "btnScript", this);
    connect(script, &QPushButton::clicked, this, &TfmExtracter::ExportToScript);
    cbFormat = new QComboBox(this);
    cbFormat->setObjectName("cbFormat");
    cbFormat->addItems({"Text (value; per field)", "CSV", "SQL script"});
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(script);
    bottom->addWidget(cbFormat);
    bottom->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Tabs);
    layout->addWidget(Grid, 1);
    layout->addWidget(mmReport);
    layout->addLayout(bottom);
    resize(820, 600);
    setFocusProxy(edRelID);
    // Fills the pick list if a database is already open when the window is built.
    RefreshRelations();
}

void TfmExtracter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Lists the relations again, since the database may have been opened, closed or changed while
    // the window was hidden.
    RefreshRelations();
}

void TfmExtracter::RefreshRelations() {
    ui::TManager* m = FManager ? FManager() : nullptr;
    QStringList items;
    // Cleared on every call, so a database that has been closed leaves only the placeholder and an
    // empty completer list.
    cbRelations->clear();
    cbRelations->addItem("Pick a relation...");
    if (m && m->IsOpen()) {
        for (const auto& [id, name] : m->RelationNames()) {
            const QString text = QString::fromStdString(name);
            // The shown text, such as "CUSTOMER (128)", goes to both the combo and the completer
            // model.
            items << QString("%1 (%2)").arg(text).arg(id);
            // A name the engine would not read unquoted goes into the box quoted.
            const bool plain = !text.isEmpty() && text == text.toUpper() && !text.contains(' ');
            // A name in upper case with no space goes in bare; any other name is wrapped in double
            // quotes with its own quotes doubled, so My"X becomes "My""X"".
            cbRelations->addItem(items.back(), plain ? text : "\"" + QString(text).replace("\"", "\"\"") + "\"");
        }
    }
    FRelationNames->setStringList(items);
}

void TfmExtracter::RunShownTab() {
    if (Tabs->currentIndex() == 0)
        AutomaticExtract();
    else
        ManualExtract();
}

void TfmExtracter::FitColumns() {
    // Each column is clamped to between 40 and 320 pixels once it has been sized to fit its
    // contents.
    constexpr int kWidest = 320;
    Grid->resizeColumnsToContents();
    for (int c = 0; c < FModel->columnCount(); ++c)
        Grid->setColumnWidth(c, std::clamp(Grid->columnWidth(c), 40, kWidest));
}

TfmExtracter::~TfmExtracter() = default;

// The automatic run's own table comes first; the manual run's table lives inside its stensil, and
// before any run there is no table at all.
const TRecordTable* TfmExtracter::Table() const {
    if (FTable) return FTable.get();
    return FStensil ? &FStensil->ResultTable() : nullptr;
}

ui::TManager* TfmExtracter::Manager() const {
    ui::TManager* m = FManager ? FManager() : nullptr;
    // Every extraction starts here, so with no open database it stops before reading anything and
    // reports why through its catch.
    if (!m || !m->IsOpen()) throw EError("No database is open.");
    return m;
}

void TfmExtracter::AddSelected() {
    QListWidgetItem* item = lbSour->currentItem();
    if (!item) return;
    // The text in the size box is appended as it stands; ManualField checks it only when an
    // extraction runs.
    if (TakesSize(item->text()))
        lbTarg->addItem(item->text() + "(" + edCharLen->text() + ")");
    else
        lbTarg->addItem(item->text());
}

void TfmExtracter::RemoveSelected() {
    // Deleting a QListWidgetItem removes it from its list; a null current item makes this do
    // nothing.
    delete lbTarg->currentItem();
}

void TfmExtracter::ClearTarget() {
    lbTarg->clear();
}

bool TfmExtracter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbTarg && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveSelected();
        // Returning true keeps the Delete key from reaching the list itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfmExtracter::Show(std::vector<std::unique_ptr<TIBFieldDefList>> lists,
                        std::unique_ptr<TStensil> stensil, std::unique_ptr<TRecordTable> table,
                        const std::string& report) {
    // Detaches the model first, because the moves below release the previous table and stensil.
    FModel->SetTable(nullptr);
    // The stensil is built from these lists' addresses, so they are kept here together with it.
    FLists = std::move(lists);
    FStensil = std::move(stensil);
    FTable = std::move(table);
    // Table() is read only after both owners have been replaced, so the model picks whichever of
    // the two tables this run filled.
    FModel->SetTable(Table());
    mmReport->setPlainText(QString::fromStdString(report));
    FitColumns();
}

// The relation typed in, by its name or its number.
int32_t TfmExtracter::RelationId(TDatabaseRecords& db) const {
    // The text is tried first as the schema would match it, then as a relation name; only after
    // both fail is it read as a number.
    const std::string typed = edRelID->text().trimmed().toStdString();
    if (const int32_t id = db.Schema().MatchRelation(typed); id >= 0) return id;
    if (const std::optional<int32_t> id = db.FindRelation(typed)) return *id;
    // A name that names nothing is said as such; a number that is none says why.
    if (!typed.empty() && !std::isdigit(static_cast<unsigned char>(typed[0])) && typed[0] != '-' &&
        typed[0] != '+')
        throw EError("No relation is named " + typed + ": pick one from the list, or type its number.");
    // Text that starts with a digit or a sign gets here, and StrToInt decides whether it is a
    // number.
    return StrToInt(edRelID->text().toStdString());
}

namespace {

// The new TDatabaseRecords is owned by keep, which the caller holds on its stack, so it lives for
// the whole extraction that reads through the returned reference.
TDatabaseRecords& Records(ui::TManager& manager, std::unique_ptr<TDatabaseRecords>& keep) {
    TAnalyser* analyser = manager.Analyser();
    if (!analyser) throw EError("No database is open.");
    keep = std::make_unique<TDatabaseRecords>(*analyser);
    return *keep;
}

// The row's cells, then where it lies and what it is.
void AppendProvenance(TExtractedRow& row, const TRowVersion& v) {
    // Each cell records where its text begins and ends within row.Text, so the text is appended
    // first and its end is noted afterwards.
    const auto add = [&](const std::string& text, TValueKind kind) {
        TExtractedRow::TCell cell;
        cell.Kind = kind;
        cell.Begin = row.Text.size();
        row.Text += text;
        cell.End = row.Text.size();
        row.Cells.push_back(cell);
    };
    // These five cells follow the order of the PAGE, SLOT, TRANSACTION, STATE and KIND columns
    // that AutomaticExtract adds; the line number fills SLOT.
    add(std::to_string(v.Page), TValueKind::Number);
    add(std::to_string(v.Line), TValueKind::Number);
    add(std::to_string(v.Transaction), TValueKind::Number);
    add(TransactionStateName(v.State), TValueKind::Text);
    add(RowKindName(v.Kind), TValueKind::Text);
}

// A provenance column with no scale, identified only by its type and byte length.
TExtractColumn NumberColumn(const char* name, uint8_t type, uint16_t length) {
    TExtractColumn c;
    c.Name = name;
    c.Desc.Type = type;
    c.Desc.Length = length;
    return c;
}

} // namespace

void TfmExtracter::ManualExtract() {
    try {
        ui::TManager* manager = Manager();
        std::unique_ptr<TDatabaseRecords> keep;
        TDatabaseRecords& db = Records(*manager, keep);
        const int32_t relation = RelationId(db);
        std::vector<TFieldDesc> fields;
        // Fields are listed in the target list's order, and one bad item stops the run before
        // anything is read.
        for (int k = 0; k < lbTarg->count(); ++k)
            fields.push_back(ManualField(lbTarg->item(k)->text()));
        // One field after another from the end of the null flags, as the engine lays them out.
        fields = LayOutFields(std::move(fields), manager->Analyser()->Version());
        auto list = std::make_unique<TIBFieldDefList>();
        std::vector<TExtractColumn> layout;
        for (size_t k = 0; k < fields.size(); ++k) {
            const TFieldDesc& f = fields[k];
            const std::string name = "field" + std::to_string(k);
            list->AddField(name, f.Type, static_cast<int32_t>(f.Offset), static_cast<int32_t>(k), f.Length,
                           f.Scale);
            // The column takes the field's position k both as its source and as its place in the
            // grid.
            layout.push_back({"Field" + std::to_string(k), static_cast<int>(k), f, false});
        }
        // Built with the list's address; Show later keeps the list itself in FLists for as long as
        // the stensil lives.
        auto stensil = std::make_unique<TStensil>(std::vector<const TIBFieldDefList*>{list.get()});
        TRecordTable& table = stensil->ResultTable();
        table.Name = "RELATION_" + std::to_string(relation);
        for (size_t k = 0; k < fields.size(); ++k)
            table.TypeColumn(k, fields[k]);
        // Every stored version: a layout made by hand is a look at what lies there, whatever
        // became of it; the last column says what each is.
        TExtractOptions options;
        // Always set for this tab, whatever the versions box says, since that box belongs only to
        // the automatic tab.
        options.AllVersions = true;
        TRelationExtractor extractor(db, relation, layout, options);
        int64_t written = 0;
        TExtractedRow row;
        extractor.Run([&](const TRowVersion& v, const TExtractedRow& decoded) {
            // Copied so that a kind cell can be added after the decoded fields, giving one more
            // cell than the layout has fields.
            row = decoded;
            TExtractedRow::TCell kind;
            kind.Kind = TValueKind::Text;
            kind.Begin = row.Text.size();
            row.Text += RowKindName(v.Kind);
            kind.End = row.Text.size();
            row.Cells.push_back(kind);
            table.AppendRow(row);
            // Counts the rows actually shown; the report compares this with what the scan found.
            ++written;
        });
        std::vector<std::unique_ptr<TIBFieldDefList>> lists;
        lists.push_back(std::move(list));
        // Stored is the scan's count of stored row versions, which is not the number of rows that
        // could be decoded.
        lblCNT->setText(QString::number(extractor.Report().Scan.Stored));
        // Passes a null table, so Table() serves the stensil's ResultTable from now on.
        Show(std::move(lists), std::move(stensil), nullptr, extractor.ReportText(written));
    } catch (const std::exception& e) {
        ui::ShowMessage(this, QString::fromStdString(e.what()));
    }
}

void TfmExtracter::AutomaticExtract() {
    try {
        ui::TManager* manager = Manager();
        std::unique_ptr<TDatabaseRecords> keep;
        TDatabaseRecords& db = Records(*manager, keep);
        const int32_t relation = RelationId(db);
        const TFieldFormat formats(db.Formats(), relation);
        auto lists =
            DefinitionsFromFormats(formats, [this] { ui::ShowMessage(this, "Position already occupied!"); });
        TExtractOptions options;
        // The automatic tab alone follows the versions box; the manual tab always reads every
        // version.
        options.AllVersions = cbVersions->isChecked();
        // A system relation, or one whose formats were lost, is read by the format its metadata
        // makes.
        std::string how;
        // how receives an account of which format source was used, when there is one to give; it
        // heads the report further down.
        const std::unique_ptr<TRelationExtractor> made = MakeExtractor(db, relation, options, &how);
        // Without formats the rows cannot be decoded, so they are only counted, and the grid and
        // report from the previous run stay as they were.
        if (!made->HasFormats()) {
            TRowScanner scanner(db.Pages(), db.States(), relation, true);
            TScanReport counted;
            // The callback does nothing with each row; only the counted report is read afterwards.
            scanner.Run([](const TRowVersion&) {}, counted);
            lblcntRec->setText(QString::number(counted.Stored));
            ui::ShowMessage(this, "Some troubles with extracting - no formats found.");
            return;
        }
        TRelationExtractor& extractor = *made;
        auto table = std::make_unique<TRecordTable>();
        table->Name = extractor.RelationName();
        for (const TExtractColumn& c : extractor.Columns())
            table->AddColumn(c);
        // The provenance columns go after the data columns and in the same order that
        // AppendProvenance fills them.
        if (options.AllVersions) {
            table->AddColumn(NumberColumn("PAGE", ftInt64, 8));
            table->AddColumn(NumberColumn("SLOT", ftLong, 4));
            table->AddColumn(NumberColumn("TRANSACTION", ftInt64, 8));
            table->AddColumn("STATE");
            table->AddColumn("KIND");
        }
        // Opened only after every column has been added and before the first row is appended.
        table->Open();
        int64_t written = 0;
        TExtractedRow row;
        extractor.Run([&](const TRowVersion& v, const TExtractedRow& decoded) {
            if (options.AllVersions) {
                row = decoded;
                AppendProvenance(row, v);
                table->AppendRow(row);
            } else {
                table->AppendRow(decoded);
            }
            ++written;
        });
        lblcntRec->setText(QString::number(extractor.Report().Scan.Stored));
        std::string report = extractor.ReportText(written);
        if (!how.empty()) report = how + "\n" + report;
        // The report ends up in this order: any transaction-state problem first, then how the
        // format was chosen, then the extractor's own report.
        if (!db.States().Problem().empty()) report = db.States().Problem() + "\n" + report;
        Show(std::move(lists), nullptr, std::move(table), report);
    } catch (const std::exception& e) {
        ui::ShowMessage(this, QString::fromStdString(e.what()));
    }
}

void TfmExtracter::ExportToScript() {
    // Index 0 is the window's own line format, 1 is CSV and 2 is an SQL script, in the order the
    // combo's items were added.
    const int format = cbFormat->currentIndex();
    const QString filter = format == 1   ? "CSV files (*.csv);;All files (*)"
                           : format == 2 ? "SQL scripts (*.sql);;All files (*)"
                                         : "Text files (*.txt *.sql);;All files (*)";
    auto name = ui::Dialogs().SaveFileName(this, filter);
    if (!name) return;
    // A name given without an extension takes the format's.
    if (QFileInfo(*name).suffix().isEmpty()) *name += format == 1 ? ".csv" : format == 2 ? ".sql" : ".txt";
    // Opened through a UTF-16 path so that names outside the local code page still open, and in
    // binary so line endings are written unchanged.
    std::ofstream out(std::filesystem::path(name->toStdU16String()), std::ios::binary | std::ios::trunc);
    const auto failed = [&] {
        // errno is read when failed runs, and the later call below reports whatever the last
        // failing write left there.
        ui::ShowMessage(this, "Cannot write " + *name + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    };
    if (!out) return failed();
    // Before any extraction there is no table, so the file is created empty and no error is shown.
    if (const TRecordTable* table = Table()) {
        if (format == 0) {
            // Each loop stops at the first failed write instead of carrying on over a broken
            // stream.
            for (size_t row = 0; row < table->RowCount() && out; ++row)
                out << ExportLine(*table, row);
        } else {
            const auto writer =
                MakeRowWriter(format == 1 ? TOutputFormat::Csv : TOutputFormat::Sql, out, false);
            writer->Begin(table->Name, table->Columns());
            for (size_t row = 0; row < table->RowCount() && out; ++row)
                writer->Row(TRowVersion{}, table->Row(row));
            writer->End();
        }
    }
    // Flushed before the check, so a write that fails only when the buffer empties is still
    // reported.
    out.flush();
    if (!out) failed();
}

} // namespace morvane::records

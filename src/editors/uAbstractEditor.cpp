#include "editors/uAbstractEditor.h"

#include "editors/ByteLinks.h"
#include "editors/FormParts.h"

#include "widgets/HexMenu.h"
#include "hexview/HexProfile.h"
#include "widgets/hexeditor.h"
#include "pages/PageDescription.h"
#include "platform/Errors.h"
#include "shell/ChangeSummary.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morvane::editors {

// ------------------------------------------------------------------------------ TAbstractEditor
TAbstractEditor::TAbstractEditor(ui::TManager& manager, TPageFile* page) : FManager(manager), FPage(page) {}

TAbstractEditor::~TAbstractEditor() {
    FreeForm();
    FManager.UnregisterEditor(this);
    delete FPage; // unsaved bytes go with it; nothing is written
}

void TAbstractEditor::SavePage() {
    FPage->WritePage();
    FManager.RefreshPageList();
    FManager.Main().UnsavedStateChanged();
}

void TAbstractEditor::DoCommand(const std::string&) {}

bool TAbstractEditor::HasUnsavedChanges() const {
    const hexview::THexEditor* view = FForm ? FForm->PageHexView() : nullptr;
    return view && view->Modified();
}

TMemoryStream TAbstractEditor::CurrentBytes() const {
    TMemoryStream bytes(FPage->Data().Bytes());
    hexview::THexEditor* view = FForm ? FForm->PageHexView() : nullptr;
    if (!view || !view->Modified()) return bytes;
    TMemoryStream typed;
    if (!view->SaveToStream(typed)) return bytes;
    // As the save takes them: from the page's start, no further than the page.
    std::copy_n(typed.Memory(), std::min(typed.Size(), bytes.Size()), bytes.Memory());
    return bytes;
}

bool TAbstractEditor::WritePageBytes(const std::vector<uint8_t>& bytes) {
    hexview::THexEditor* view = FForm ? FForm->PageHexView() : nullptr;
    if (!view) throw EError("The page has no hex view to change.");
    TMemoryStream now;
    if (!view->SaveToStream(now)) throw EError("The page's bytes could not be taken from the hex view.");
    const std::vector<uint8_t>& old = now.Bytes();
    const size_t size = std::min(old.size(), bytes.size());
    size_t first = 0;
    while (first < size && old[first] == bytes[first])
        ++first;
    if (first == size) return false;
    size_t last = size;
    while (last > first && old[last - 1] == bytes[last - 1])
        --last;
    // The run between the first and the last byte that differ: one step, undone as one.
    const std::vector<uint8_t> run(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(last));
    view->Model().EndTypingRun();
    if (!view->WriteBytes(static_cast<int64_t>(first), run))
        throw EError("The page's hex view takes no changes.");
    view->Model().EndTypingRun();
    FManager.SetModified(true);
    return true;
}

void TAbstractEditor::AttachForm(TEditorForm* form) {
    FForm = form;
    FManager.Main().AddEditorWindow(form);
    form->setWindowTitle(QString::fromStdString(FPage->PageCaption()));
    form->Bind();
}

void TAbstractEditor::LoadPageView(hexview::THexEditor& view) {
    view.LoadFromStream(FPage->Data());
}

bool TAbstractEditor::ShowForm() {
    if (!FForm) return false;
    try {
        FManager.Main().ShowEditorWindow(FForm);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TAbstractEditor::FreeForm() {
    if (!FForm) return;
    TEditorForm* form = FForm;
    FForm = nullptr;
    form->DetachEditor();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        delete sub;
    else
        delete form;
}

void TAbstractEditor::TakeBytesFromView(hexview::THexEditor& view) {
    // Gather the bytes aside first: a view that fails halfway must not leave a half
    // written buffer that a later save-all would write.
    TMemoryStream bytes;
    if (!view.SaveToStream(bytes))
        throw EError("The page's bytes could not be taken from the hex view; nothing was written.");
    FPage->Data().Seek(0, TSeekOrigin::soBeginning);
    FPage->Data().WriteBuffer(bytes.Memory(), std::min<int64_t>(bytes.Size(), FPage->Data().Size()));
}

void TAbstractEditor::SaveThroughHexView(hexview::THexEditor* view) {
    if (view) TakeBytesFromView(*view);
    TAbstractEditor::SavePage();
    // Only a write that happened clears the changes: after a failed one, closing asks again.
    if (view) view->SetModified(false);
}

void TAbstractEditor::CloseForm() {
    if (!FForm) return;
    CancelChanges();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(FForm->parentWidget()))
        sub->close();
    else
        FForm->close();
}

// ---------------------------------------------------------------------------------- TEditorForm
TEditorForm::TEditorForm(TAbstractEditor* editor, QWidget* parent) : QWidget(parent), FEditor(editor) {
    // Held by the window, so that the keys reach the page's history from the decoded view too;
    // a hex view that can change bytes takes them itself, on the same history.
    auto key = [this](const char* name, const QList<QKeySequence>& keys, void (TEditorForm::*slot)()) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
    };
    key("actUndo", {QKeySequence::Undo}, &TEditorForm::UndoChange);
    key("actRedo", {QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}, &TEditorForm::RedoChange);
}

void TEditorForm::UndoChange() {
    hexview::THexEditor* view = PageHexView();
    if (!FEditor || !view) return;
    if (!view->Undo()) FEditor->Manager().Main().ShowHint("Nothing to undo.");
}

void TEditorForm::RedoChange() {
    hexview::THexEditor* view = PageHexView();
    if (!FEditor || !view) return;
    if (!view->Redo()) FEditor->Manager().Main().ShowHint("Nothing to redo.");
}

void TEditorForm::CommitFields() {
    if (!FEditor) return;
    try {
        FEditor->CommitFields();
    } catch (const std::exception& e) {
        // The field keeps its text; saving says the same in a message box.
        FEditor->Manager().Main().ShowHint(QString::fromStdString(e.what()));
    }
}

void TEditorForm::ElideName(QLabel* name) {
    const QString whole = name->property("wholeText").toString();
    name->setText(
        name->fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, name->contentsRect().width())));
}

bool TEditorForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched->objectName() == "lblRelationName")
        if (auto* name = qobject_cast<QLabel*>(watched)) ElideName(name);
    // An editable field takes Ctrl+Z for its own typing while it has some; otherwise the keys go
    // to the window's history, as they do from everywhere else in the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (box && !box->isReadOnly()) {
            const bool undo = key->matches(QKeySequence::Undo);
            const bool redo =
                key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
                key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
            if ((undo && !box->isUndoAvailable()) || (redo && !box->isRedoAvailable())) {
                event->ignore();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

TEditorForm::~TEditorForm() {
    DestroyEditor();
}

void TEditorForm::DestroyEditor() {
    if (!FEditor) return;
    TAbstractEditor* editor = FEditor;
    FEditor = nullptr;
    editor->FormGone();
    delete editor;
}

TByteLinks* TEditorForm::Links() {
    if (!FLinks)
        FLinks = new TByteLinks(
            PageHexView(),
            [this](const QString& text) {
                if (FEditor) FEditor->Manager().Main().ShowHint(text);
            },
            this);
    return FLinks;
}

QSize TEditorForm::PreferredSize() const {
    return FDesignSize.expandedTo(sizeHint());
}

void TEditorForm::Bind() {
    FBound = true;
    auto changed = [this] {
        if (FEditor) FEditor->Manager().Main().UnsavedStateChanged();
    };
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        connect(box, &QLineEdit::textChanged, this, changed);
        if (box->isReadOnly()) continue;
        box->installEventFilter(this);
        connect(box, &QLineEdit::editingFinished, this, &TEditorForm::CommitFields);
    }
    for (QListWidget* list : findChildren<QListWidget*>()) {
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, changed);
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, changed);
        connect(list->model(), &QAbstractItemModel::dataChanged, this, changed);
    }
}

void TEditorForm::RefreshTitle() {
    if (!FEditor || !FBound) return;
    const QString caption = QString::fromStdString(FEditor->GetPage()->PageCaption());
    bool unsaved = false;
    try {
        unsaved = FEditor->HasUnsavedChanges();
    } catch (const std::exception&) {
    }
    const QString title = unsaved ? caption + "*" : caption;
    if (windowTitle() != title) setWindowTitle(title);
}

QLabel* TEditorForm::NameRelation(QLineEdit* box) {
    QLayout* holder = nullptr;
    for (QLayout* l : findChildren<QLayout*>())
        if (l->indexOf(box) >= 0) holder = l;
    if (!holder || !FEditor) return nullptr;
    auto* name = new QLabel(box->parentWidget());
    name->setObjectName("lblRelationName");
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long name ends in an ellipsis rather than widening the window; the tool tip has it whole.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->installEventFilter(this);
    auto* form = qobject_cast<QFormLayout*>(holder);
    int line = -1;
    QFormLayout::ItemRole role = QFormLayout::FieldRole;
    if (form) form->getWidgetPosition(box, &line, &role);
    if (form && line >= 0 && role == QFormLayout::FieldRole) {
        // On a line of its own under the id: as wide as the boxes, which a name beside the id
        // would make the window wider than a small screen's workspace.
        form->insertRow(line + 1, QString(), name);
    } else {
        auto* pair = new QWidget(box->parentWidget());
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        delete holder->replaceWidget(box, pair);
        pair->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(box);
        row->addWidget(name, 1);
    }
    auto show = [this, box, name] {
        bool ok = false;
        const int id = box->text().toInt(&ok);
        QString text;
        if (ok && FEditor) {
            const auto& names = FEditor->Manager().RelationNames();
            const auto it = names.find(id);
            text = it != names.end() ? QString::fromStdString(it->second) : QString("(no such relation)");
        }
        name->setProperty("wholeText", text);
        name->setToolTip(text);
        // Whole where the boxes leave it room; never wider than they are, so that it never
        // widens the window. A longer one is cut with an ellipsis.
        const QFontMetrics fm = name->fontMetrics();
        name->setMinimumWidth(
            std::clamp(fm.horizontalAdvance(text) + 4, fm.horizontalAdvance("RDB$...") + 4,
                       std::max(box->sizeHint().width(), fm.horizontalAdvance("RDB$...") + 4)));
        ElideName(name);
    };
    connect(box, &QLineEdit::textChanged, name, show);
    show();
    return name;
}

void TEditorForm::Activated() {
    if (FEditor && FBound) FEditor->Manager().SetCurrentPage(FEditor->GetPage()->PageNumber());
}

void TEditorForm::CloseSilently() {
    FSilent = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void TEditorForm::closeEvent(QCloseEvent* event) {
    if (!FEditor) return event->accept();
    bool unsaved = false;
    try {
        // Fields typed and not yet put into the page count as well as typed bytes.
        unsaved = FEditor->HasUnsavedChanges();
    } catch (const std::exception&) {
        unsaved = true;
    }
    if (FSilent || !AsksOnClose() || !unsaved) {
        FEditor->CancelChanges();
    } else {
        switch (ui::AskWithDetails(this, "Save changes?", PendingChanges(), ui::TButtons::YesNoCancel)) {
        case ui::TAnswer::Yes:
            try {
                FEditor->SavePage();
            } catch (const std::exception& e) {
                ui::ShowMessage(this, QString::fromStdString(e.what()));
                FSilent = false;
                return event->ignore();
            }
            break;
        case ui::TAnswer::No:
            FEditor->CancelChanges();
            break;
        default:
            FSilent = false;
            return event->ignore();
        }
    }
    event->accept();
    // The editor goes now, not when the window is deleted later: its page buffer must leave
    // the file's list before anything else writes the registered buffers.
    DestroyEditor();
}

QString TEditorForm::PendingChanges() const {
    hexview::THexEditor* view = PageHexView();
    if (!FEditor || !view) return {};
    TMemoryStream bytes;
    if (!view->SaveToStream(bytes)) return {};
    // As the save takes them: the view's bytes over the page's from its start, no further than the page.
    TPageFile& page = *FEditor->GetPage();
    const std::vector<uint8_t>& old = page.Data().Bytes();
    std::vector<uint8_t> now = old;
    std::copy_n(bytes.Memory(), std::min<size_t>(static_cast<size_t>(bytes.Size()), now.size()), now.begin());
    return ui::PageChangeText(page.PageNumber(), old, now);
}

void TEditorForm::PrepareHexView(hexview::THexEditor* view, int profile, bool pageView) {
    ui::TManager& manager = FEditor->Manager();
    view->SetPopupMenu(manager.Main().HexMenu());
    if (!FProfileFailed) {
        try {
            hexview::ApplyHexProfile(view->Model(),
                                     hexview::LoadHexProfile(manager.Main().Settings(), profile));
        } catch (const std::exception& e) {
            FProfileFailed = true;
            ui::ShowMessage(this, QString::fromStdString(e.what()));
        }
    }
    view->Relayout();
    // Typing into a view that only shows bytes does nothing: the status bar says why.
    connect(view, &hexview::THexEditor::ReadOnlyTyped, this, [this] {
        if (FEditor)
            FEditor->Manager().Main().ShowHint("This view is read-only: its bytes are edited in the page's hex tab.");
    });
    if (pageView) {
        view->Model().Colors.ChangedBackground = 0x00FFFF;
        connect(view, &hexview::THexEditor::ContentChanged, this, [this, view] {
            if (!FEditor) return;
            FEditor->PageViewChanged();
            if (view->Modified()) FEditor->Manager().SetModified(true);
            FEditor->Manager().Main().UnsavedStateChanged();
        });
    }
}

// ---------------------------------------------------------------------------- TCommonEditorForm
TCommonEditorForm::TCommonEditorForm(TAbstractEditor* editor, const QString& title, const QString& specialTab,
                                     const QString& hexTab, const QString& hexViewName, QWidget* parent)
    : TEditorForm(editor, parent) {
    FScroll = new QScrollArea(this);
    FScroll->setObjectName("BodyScroller");
    FScroll->setWidgetResizable(true);
    FScroll->setFrameShape(QFrame::NoFrame);
    FBody = new QWidget;
    FBody->setObjectName("Body");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(FScroll);

    FTitle = new QLabel(title, FBody);
    FTitle->setObjectName("pnlTitle");
    FTitle->setAutoFillBackground(true);
    QPalette pal = FTitle->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
    FTitle->setPalette(pal);
    QFont bold = FTitle->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    FTitle->setFont(bold);
    FTitle->setMinimumHeight(24);

    FHeaderBox = new QGroupBox("Header", FBody);
    FHeaderBox->setObjectName("boxCommonHeader");
    auto* form = new QFormLayout(FHeaderBox);
    static const char* const kHints[] = {"Page Type",
                                         nullptr,
                                         "for IB>4.0 checsum always=12345",
                                         "..ration",
                                         "... of last update (deprecated)",
                                         " of last update (deprecated)"};
    // From ODS 12 on the checksum and write-ahead-log fields hold reserved bytes, an SCN and the
    // page's own number: the labels say what the file's version keeps there.
    const TAnalyser* analyser = editor ? editor->Manager().Analyser() : nullptr;
    if (analyser) FVersion = analyser->Version();
    for (size_t i = 0; i < FHeaderFields.size(); ++i) {
        auto* label = new QLabel(FVersion.CommonHeaderLabel(static_cast<int>(i)), FHeaderBox);
        auto* field = new QLineEdit(FHeaderBox);
        field->setObjectName(kCommonHeaderFields[i].ControlName);
        field->setReadOnly(true);
        KeepNumbersReadable(field);
        field->setMaximumWidth(std::max(90, field->minimumWidth()));
        const bool scnEra = FVersion.HasScnPages();
        if (kHints[i] && (!scnEra || i < 2)) field->setToolTip(kHints[i]);
        if (i == 2 && !scnEra) label->setToolTip(kHints[i]);
        form->addRow(label, field);
        FHeaderFields[i] = field;
    }
    FHeaderBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    FTabs = new QTabWidget(FBody);
    FTabs->setObjectName("PageControl2");
    FTabs->setTabPosition(QTabWidget::South);
    FSpecial = new QWidget;
    FTabs->addTab(FSpecial, specialTab);
    auto* hexPage = new QWidget;
    FHexView = new hexview::THexEditor(hexPage);
    FHexView->setObjectName(hexViewName);
    auto* hexLayout = new QVBoxLayout(hexPage);
    hexLayout->setContentsMargins(0, 0, 0, 0);
    hexLayout->addWidget(FHexView);
    FTabs->addTab(hexPage, hexTab);

    auto* body = new QHBoxLayout;
    body->addWidget(FHeaderBox, 0, Qt::AlignTop);
    body->addWidget(FTabs, 1);
    auto* layout = new QVBoxLayout(FBody);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(FTitle);
    layout->addLayout(body, 1);
    FScroll->setWidget(FBody);

    PrepareHexView(FHexView, hexview::hpMain, true);
    connect(FTabs, &QTabWidget::currentChanged, this, &TCommonEditorForm::FitHeaderBox);
}

void TCommonEditorForm::resizeEvent(QResizeEvent* event) {
    TEditorForm::resizeEvent(event);
    FitHeaderBox();
}

void TCommonEditorForm::FitHeaderBox() {
    const bool hexTab = FTabs->currentWidget() && FTabs->currentWidget()->isAncestorOf(FHexView);
    // The scroll area's own width, not its viewport's: a scroll bar coming or going with the box
    // must not decide the box again.
    const QMargins m = FBody->layout()->contentsMargins();
    const int spacing = std::max(0, FBody->layout()->spacing()) +
                        2 * FTabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int needed =
        m.left() + m.right() + FHeaderBox->sizeHint().width() + spacing + FHexView->sizeHint().width() + 8;
    FHeaderBox->setVisible(!hexTab || FScroll->width() >= needed);
}

QSize TCommonEditorForm::PreferredSize() const {
    // The window's own design size, or more when its content asks for more.
    return DesignSize().expandedTo(FBody->sizeHint()).expandedTo(FBody->minimumSizeHint());
}

void TCommonEditorForm::FillHeaderBox(const TPageHeader& header) {
    const auto texts = CommonHeaderTexts(header, FVersion);
    for (size_t i = 0; i < texts.size(); ++i) {
        FHeaderFields[i]->setText(QString::fromStdString(texts[i]));
        const int field = static_cast<int>(i);
        Links()->AddWidget(FHeaderFields[i], {FVersion.CommonHeaderLabel(field),
                                              QString::fromStdString(texts[i]),
                                              CommonHeaderSpan(field),
                                              {}});
    }
}

} // namespace morvane::editors

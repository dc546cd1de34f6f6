#pragma once
// The contract every page editor fulfils, and the window behaviour every editor window
// shares: activation, the hex view's keys, and the save question on closing.

#include "core/uBaseTools.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QGroupBox;

namespace morvane::hexview {
class THexEditor;
}
namespace morvane::ui {
class TManager;
}

namespace morvane::editors {

class TEditorForm;
class TByteLinks;

class TAbstractEditor {
  public:
    TAbstractEditor(ui::TManager& manager, TPageFile* page);
    virtual ~TAbstractEditor();
    TAbstractEditor(const TAbstractEditor&) = delete;
    TAbstractEditor& operator=(const TAbstractEditor&) = delete;

    virtual void ReleaseForm() = 0;
    // Base: write the page buffer (which rescans its page-table entry), refresh the page list.
    virtual void SavePage();
    virtual void CancelChanges() = 0;
    virtual void DoCommand(const std::string& command);
    virtual bool ShowEditor() = 0;

    // Edits made in the window that no save has written yet.
    virtual bool HasUnsavedChanges() const;
    // The page hex view's bytes changed (typed, undone, redone): editors that decode the page
    // read it again from those bytes.
    virtual void PageViewChanged() {}
    // The bytes the decoded view shows: the page as read, with what the page hex view holds laid
    // over it when that view was changed.
    TMemoryStream CurrentBytes() const;
    // Puts a change of the page's bytes made in the decoded view (a field typed, a command) into
    // the page hex view as one undoable step, so that one history holds every change of the
    // window. False when the bytes are those the view holds already. Raises when the view cannot
    // give its bytes back or takes no change.
    bool WritePageBytes(const std::vector<uint8_t>& bytes);
    // Fields typed into the decoded view and not yet put into the page: into it now, as one step.
    // Raises "'%s' is not a valid integer value" for a field that does not parse, changing nothing.
    virtual void CommitFields() {}

    TPageFile* GetPage() const { return FPage; }
    ui::TManager& Manager() const { return FManager; }
    TEditorForm* Form() const { return FForm.data(); }

    // The window is going away with this editor: forget it.
    void FormGone() { FForm = nullptr; }

  protected:
    // Makes the window a child window of the main window with the page's caption, bound to
    // this editor.
    void AttachForm(TEditorForm* form);
    // Loads the whole page buffer into a hex view.
    void LoadPageView(hexview::THexEditor& view);
    bool ShowForm();
    // Frees the window, if there is one, without closing questions.
    void FreeForm();
    // Copies the page hex view's bytes over the page buffer from offset 0. Raises, and
    // leaves the buffer untouched, when the view cannot give its bytes back.
    void TakeBytesFromView(hexview::THexEditor& view);
    // The save of the editors that change a page only through its hex view: the view's bytes
    // into the buffer, the view's marks cleared, then the common save. No view: the common save.
    void SaveThroughHexView(hexview::THexEditor* view);
    // Closes the window as its close box would (the save question included), after CancelChanges.
    void CloseForm();

    ui::TManager& FManager;
    TPageFile* FPage;
    QPointer<TEditorForm> FForm;
};

// The window of an editor.
class TEditorForm : public QWidget {
    Q_OBJECT
  public:
    explicit TEditorForm(TAbstractEditor* editor, QWidget* parent = nullptr);
    ~TEditorForm() override;

    TAbstractEditor* Editor() const { return FEditor; }
    bool Bound() const { return FBound; }
    // The window is now its editor's: every box, list and check box it holds keeps the title's
    // unsaved mark up to date.
    void Bind();
    // The page's caption, with "*" after it while the window holds unsaved changes.
    void RefreshTitle();
    // Puts the relation's name beside a box that holds a relation id, following the box's text.
    QLabel* NameRelation(QLineEdit* box);
    // The view that holds the whole page; its Modified flag decides the save question.
    virtual hexview::THexEditor* PageHexView() const = 0;
    // The pointer page editor's window closes without asking.
    virtual bool AsksOnClose() const { return true; }
    // The size the window would like, its content shown whole: the main window gives it as much
    // of this as the workspace has room for.
    virtual QSize PreferredSize() const;
    // What the window shows tied to the page's bytes in its page view; made on first use, once
    // the page view exists.
    TByteLinks* Links();
    // The size the window was made with, kept before a frame takes it in.
    void KeepDesignSize() { FDesignSize = size(); }
    QSize DesignSize() const { return FDesignSize; }
    // The bytes saving the page view would change, as a summary; empty when there is none.
    QString PendingChanges() const;

    // The window became the active child window.
    void Activated();
    // Closes the window without the save question, dropping unsaved edits.
    void CloseSilently();
    // The editor is being destroyed by someone else: the window lets go of it.
    void DetachEditor() { FEditor = nullptr; }
    // The window's one history of changes, wherever the focus is in it: the page view's steps.
    // Say so in the status bar when there is nothing to take back or do again.
    void UndoChange();
    void RedoChange();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Sets up a hex view the way every editor window does: the stored profile, the main
    // window's hex menu and, for the page view, SetModified on every key it passes on.
    void PrepareHexView(hexview::THexEditor* view, int profile, bool pageView);

  private:
    void DestroyEditor();
    // The relation's name as its label has room for.
    static void ElideName(QLabel* name);
    // A field of the decoded view is done with (Enter, or the focus left it): into the page.
    void CommitFields();

    TAbstractEditor* FEditor;
    TByteLinks* FLinks = nullptr;
    QSize FDesignSize;
    bool FBound = false;
    bool FSilent = false;
    // Once a stored profile failed in this window, the window's later views keep their defaults.
    bool FProfileFailed = false;
};

// The layout every editor window but the raw page editor's shares: a navy title band, the
// "Header" box of the common page header at the left, and tabs at the bottom.
class TCommonEditorForm : public TEditorForm {
    Q_OBJECT
  public:
    TCommonEditorForm(TAbstractEditor* editor, const QString& title, const QString& specialTab,
                      const QString& hexTab, const QString& hexViewName, QWidget* parent = nullptr);

    hexview::THexEditor* PageHexView() const override { return FHexView; }
    QSize PreferredSize() const override;
    // Everything the window shows, inside a scroll area: a window smaller than its content
    // scrolls it rather than squeezing its boxes over each other.
    QWidget* Body() const { return FBody; }
    QScrollArea* BodyScroller() const { return FScroll; }
    QTabWidget* Tabs() const { return FTabs; }
    QWidget* SpecialTab() const { return FSpecial; }
    QLabel* TitleBand() const { return FTitle; }
    QGroupBox* HeaderBox() const { return FHeaderBox; }
    void FillHeaderBox(const TPageHeader& header);
    QLineEdit* HeaderField(int i) const { return FHeaderFields[static_cast<size_t>(i)]; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // On the hex tab of a window too narrow for both, the page's whole lines come before the
    // "Header" box, whose bytes the lines hold too: the box steps aside until there is room.
    void FitHeaderBox();

    QScrollArea* FScroll;
    QWidget* FBody;
    QLabel* FTitle;
    QGroupBox* FHeaderBox;
    std::array<QLineEdit*, 6> FHeaderFields{};
    QTabWidget* FTabs;
    QWidget* FSpecial;
    hexview::THexEditor* FHexView;
    TOdsVersion FVersion; // of the open database: it names and formats the header fields
};

} // namespace morvane::editors

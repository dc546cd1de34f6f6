#pragma once
// The find bar and the value inspector the main window offers every hex view: both work on the
// view that last had the focus.

#include <QDockWidget>
#include <QPointer>
#include <QToolBar>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace morvane::hexview {

class THexEditor;

// Find bytes (hex) or text, next and previous, and go to an offset. Enter finds the next match,
// Shift+Enter the previous one, Escape gives the focus back to the view.
class THexSearchBar : public QToolBar {
    Q_OBJECT
  public:
    explicit THexSearchBar(std::function<THexEditor*()> view, QWidget* parent = nullptr);

    // Shows the bar with the focus in the find box, or in the offset box.
    void OpenFind();
    void OpenOffset();
    // False, with the reason in the bar, when there is no view or no further match.
    bool FindNext(bool forward);
    bool GoToOffset();

    QLineEdit* FindBox() const { return FFind; }
    QComboBox* FindKind() const { return FKind; } // "Hex bytes" or "Text"
    QLineEdit* OffsetBox() const { return FOffset; }
    QLabel* Message() const { return FMessage; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Say(const QString& text);

    std::function<THexEditor*()> FView;
    QLineEdit* FFind;
    QComboBox* FKind;
    QLineEdit* FOffset;
    QLabel* FMessage;
};

// The bytes at the caret as each type, as the engine stores them; a value typed over a row's
// is written as one undoable edit.
class TValueInspector : public QDockWidget {
    Q_OBJECT
  public:
    explicit TValueInspector(QWidget* parent = nullptr);

    // Follows this view from now on (nullptr: none).
    void SetView(THexEditor* view);
    THexEditor* View() const { return FView.data(); }
    QTableWidget* Table() const { return FTable; }
    // Reads the values at the view's caret again.
    void Refresh();
    // Writes a value typed for the row of that type name; false, with the reason said, when it
    // cannot be written.
    bool Commit(int row, const QString& text);

    std::function<void(const QString&)> OnMessage;

  private:
    QPointer<THexEditor> FView;
    QTableWidget* FTable;
    QList<QMetaObject::Connection> FConnections;
    bool FFilling = false;
};

} // namespace morvane::hexview

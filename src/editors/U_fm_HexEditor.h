#pragma once
// The raw page editor's window: one hex view holding the whole page.

#include "editors/uAbstractEditor.h"

namespace morvane::editors {

class TfmhexEditor : public TEditorForm {
    Q_OBJECT
  public:
    explicit TfmhexEditor(TAbstractEditor* editor, QWidget* parent = nullptr);
    hexview::THexEditor* PageHexView() const override { return MainHexEditor; }

    hexview::THexEditor* MainHexEditor;
    // A line above the bytes, for a page this program could not decode; hidden while empty.
    void SetNote(const QString& text);
    // Adds a line to the note, on top of what it says already.
    void AddNote(const QString& text);

  private:
    QLabel* FNote;
};

} // namespace morvane::editors

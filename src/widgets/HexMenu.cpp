/*
 * Builds the hex view's popup menu from four submenus, each made of parallel label and value lists
 * plus a getter and a setter on the editor. Choosing an item applies its value to the target view,
 * then saves the view's current settings into the profile named after the view. Each submenu
 * checks, just before it opens, the item matching the target's current value. The target is the
 * one set explicitly, or else the editor in the menu's "hexTarget" property.
 */
#include "widgets/HexMenu.h"

#include "hexview/HexProfile.h"
#include "widgets/hexeditor.h"

#include <QActionGroup>

#include <exception>

namespace morvane::hexview {

THexMenu::THexMenu(TSettingsStore& store, QWidget* parent) : QMenu(parent), FStore(store) {
    setObjectName("popHex");
    // Labels and values are paired by position: item i applies values[i], so there must be at
    // least as many values as labels.
    FColumns = AddSubmenu(
        "Bytes per column", {"1 bytes", "2 Bytes", "4 bytes"}, {1, 2, 4},
        [](const THexEditor& v) { return v.BytesPerColumn(); },
        [](THexEditor& v, int n) { v.SetBytesPerColumn(n); });
    FLines = AddSubmenu(
        "Bytes per line", {"4 bytes", "8 bytes", "16 bytes"}, {4, 8, 16},
        [](const THexEditor& v) { return v.BytesPerLine(); },
        [](THexEditor& v, int n) { v.SetBytesPerLine(n); });
    FOffsets = AddSubmenu(
        "Offset Display", {"Octal", "Dec", "Hex", "None"}, {odOctal, odDec, odHex, odNone},
        [](const THexEditor& v) { return static_cast<int>(v.OffsetDisplay()); },
        [](THexEditor& v, int n) { v.SetOffsetDisplay(static_cast<TOffsetDisplayStyle>(n)); });
    FTranslations = AddSubmenu(
        "Translation", {"Ansi", "ASCII", "Dos", "EBCDIC", "Mac"}, {ttAnsi, ttASCII, ttDos8, ttEBCDIC, ttMac},
        [](const THexEditor& v) { return static_cast<int>(v.Translation()); },
        [](THexEditor& v, int n) { v.SetTranslation(static_cast<TTranslationType>(n)); });
}

THexEditor* THexMenu::Target() const {
    // With no explicit target, the dynamic property is read; a missing property or a non-editor
    // object yields nullptr.
    if (FTarget) return FTarget;
    return qobject_cast<THexEditor*>(property("hexTarget").value<QObject*>());
}

QMenu* THexMenu::AddSubmenu(const QString& title, const QStringList& items, const std::vector<int>& values,
                            std::function<int(const THexEditor&)> current,
                            std::function<void(THexEditor&, int)> apply) {
    QMenu* sub = addMenu(title);
    for (int i = 0; i < items.size(); ++i) {
        QAction* a = sub->addAction(items[i]);
        a->setCheckable(true);
        const int value = values[static_cast<size_t>(i)];
        // Each action captures its own value and setter by copy, so the lambda is independent of
        // the lists passed in.
        connect(a, &QAction::triggered, this, [this, value, apply] {
            THexEditor* view = Target();
            if (!view) return;
            try {
                // A setter that throws reports through OnError and skips Store, so the profile is
                // saved only after a successful change.
                apply(*view, value);
            } catch (const std::exception& e) {
                if (OnError) OnError(e.what());
                return;
            }
            Store(*view);
        });
    }
    // Each time it opens, only the item of the view's current value is checked.
    connect(sub, &QMenu::aboutToShow, this, [this, sub, values, current] {
        const THexEditor* view = Target();
        const QList<QAction*> actions = sub->actions();
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setChecked(view && current(*view) == values[static_cast<size_t>(i)]);
    });
    return sub;
}

void THexMenu::Store(THexEditor& view) {
    try {
        // The settings are read back from the view's model after the change, and the profile key
        // comes from the view's object name.
        SaveHexProfile(FStore, ProfileOfView(view.objectName().toStdString()),
                       CurrentHexSettings(view.Model()));
    } catch (const std::exception& e) {
        if (OnError) OnError(e.what());
    }
}

} // namespace morvane::hexview

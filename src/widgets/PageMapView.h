#pragma once
// The file's map on screen: one square per page, coloured by page type or by the relation that
// holds it, pages with findings of the check marked. Only the rows in view are drawn, straight
// from the map's array into one image, so a file of millions of pages scrolls as a small one does.

#include "records/PageMap.h"

#include <QAbstractScrollArea>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace morvane::ui {

class TPageMapView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    enum class TColouring { Type, Relation };

    explicit TPageMapView(QWidget* parent = nullptr);

    void SetMap(TPageMap map);
    const TPageMap& Map() const { return FMap; }
    // Blob pages named by the tables whose blobs list them, findings marked: the map changed in place.
    TPageMap& EditMap() { return FMap; }
    void MapChanged();

    void SetColouring(TColouring colouring);
    TColouring Colouring() const { return FColouring; }
    // The side of a page's square in pixels.
    void SetCellSize(int pixels);
    int CellSize() const { return FCellSize; }
    // The relation whose pages stand out, the others faded; -1 for none.
    void SetHighlight(int32_t relation);
    int32_t Highlight() const { return FHighlight; }
    void SetRelationNames(std::map<int32_t, std::string> names) { FNames = std::move(names); }
    // What the check said of each page it marked.
    void SetFindingTexts(std::unordered_map<int64_t, QString> texts) { FFindings = std::move(texts); }
    // Names the type byte of a page.
    void SetTypeNames(std::function<QString(uint8_t)> names) { FTypeName = std::move(names); }
    QString TypeName(uint8_t type) const {
        return FTypeName ? FTypeName(type) : QString("type %1").arg(type);
    }

    TMapLayout Layout() const;
    // The page under a point of the viewport, as shown now; -1 where there is none.
    int64_t PageAt(QPoint viewportPoint) const;
    // Where page's square is in the viewport as shown now (it may lie outside it).
    QRect CellRect(int64_t page) const;
    // Scrolls so that the page's row is in view.
    void ShowPage(int64_t page);
    // "Page 123: Data page, relation 128 CUSTOMERS", and what the check found there.
    QString PageText(int64_t page) const;
    QRgb CellColour(int64_t page) const;
    static QRgb TypeColour(uint8_t type);
    static QRgb RelationColour(int32_t relation);

  signals:
    void PageClicked(qint64 page);
    void PageHovered(qint64 page); // -1 when the pointer leaves the pages

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void UpdateScrollBar();
    QString RelationName(int32_t relation) const;

    TPageMap FMap;
    TColouring FColouring = TColouring::Type;
    int FCellSize = 6;
    int32_t FHighlight = -1;
    int64_t FHovered = -1;
    std::map<int32_t, std::string> FNames;
    std::function<QString(uint8_t)> FTypeName;
    std::unordered_map<int64_t, QString> FFindings;
};

} // namespace morvane::ui

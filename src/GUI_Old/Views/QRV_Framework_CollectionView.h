// A grid of equal items whose item view is described by a GUI plist element ("Item"); each item gets a
// view built from it.
#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QRV_Framework_CollectionView : public QWidget {
    Q_OBJECT
public:
    explicit QRV_Framework_CollectionView(QWidget* parent = nullptr);
    ~QRV_Framework_CollectionView() override;

    // A view of 1 x 1 keeping the item element (an invalid value: none).
    static QRV_Framework_CollectionView* InitWithItemPList(const QVariant& item);
    QVariant GetItemViewPList() const { return m_item; }

private:
    QVariant m_item;
};

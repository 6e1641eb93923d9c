// A speech bubble around a content view, built from its GUI plist element (its "Contents" are built into
// the content view); keys read without the platform prefix.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QRV_Framework_BubbleBox : public QWidget {
    Q_OBJECT
public:
    explicit QRV_Framework_BubbleBox(QWidget* parent = nullptr);
    ~QRV_Framework_BubbleBox() override;

    static QRV_Framework_BubbleBox* InitWithPList(const QVariantMap& element,
                                                  const QRV_Framework_GUIObjectsRef& objects);
    QWidget* contentView();

private:
    QPointer<QWidget> m_contentView;
};

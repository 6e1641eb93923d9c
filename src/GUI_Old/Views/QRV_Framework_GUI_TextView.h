// The read-only text of the skinned windows: plain text or HTML, optionally with a background, sized to
// its text by the builder. A text object that can be neither edited nor selected lets clicks pass
// through it to what lies beneath (QRV_Framework_Text_PassClicksWhenInert).
#pragma once

#include "GUI_Old/Toolkit/QRV_FitsContent.h"

#include <QtCore/QByteArray>
#include <QtGui/QColor>
#include <QtWidgets/QTextEdit>

class QRV_Framework_GUI_TextView : public QTextEdit, public QRV_FitsContent {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_TextView(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_TextView() override;

    void setString(const QString& text);
    QString string() const { return toPlainText(); }
    // HTML as UTF-8 bytes.
    void QRV_Framework_GUI_TextView_SetHTML(const QByteArray& html);
    void SetCenterVertical(bool center) { m_centerVertical = center; }
    bool centersVertically() const { return m_centerVertical; }
    void setEditable(bool editable);
    void setSelectable(bool selectable);
    // No colour: no background.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    // The size of the text, laid out without wrapping.
    void sizeToFit() override;

private:
    bool m_centerVertical = false;
    QColor m_background;
};

// Clicks pass through a text object that is neither editable nor selectable; they reach it otherwise.
void QRV_Framework_Text_PassClicksWhenInert(QTextEdit* text);

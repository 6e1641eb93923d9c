// A view that shows one of its subviews (pages), chosen by number; -1 shows none. Pages are added once,
// when the view is built, and start hidden.
#pragma once

#include "GUI_Old/Toolkit/QRV_SubviewHost.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

class QRV_Framework_SwitchView : public QRV_Framework_SkinnedView, public QRV_SubviewHost {
    Q_OBJECT
public:
    explicit QRV_Framework_SwitchView(QWidget* parent = nullptr);
    ~QRV_Framework_SwitchView() override;

    // Appends the page, hidden; the view grows to hold it (it never shrinks).
    void addSubview(QWidget* view) override;
    // Shows the page of the index and answers it; another index shows none and answers nullptr.
    QWidget* QRV_Framework_SwitchView_Display(int index);
    void setIntValue(int index) { QRV_Framework_SwitchView_Display(index); }
    int intValue() const { return m_current; }
    QWidget* QRV_Framework_SwitchView_Current() const;
    QList<QWidget*> QRV_Framework_SwitchView_Subviews() const;
    int QRV_Framework_SwitchView_ViewNumber(const QWidget* view) const;
    // Shows the page; a view that is not a page is a fatal internal error.
    QWidget* QRV_Framework_SwitchView_DisplayView(QWidget* view);
    // Passes the flag to every page that has an enabled state.
    void setEnabled(bool enabled);

private:
    QList<QPointer<QWidget>> m_pages;
    int m_current = -1;
};

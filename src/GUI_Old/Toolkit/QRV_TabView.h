// The toolkit's tab view and its items. An item is a label and a view; adding it to a tab view makes
// the view a page under that label. The tab view keeps its items.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QTabWidget>

class QRV_TabViewItem : public QObject {
    Q_OBJECT
public:
    explicit QRV_TabViewItem(QObject* parent = nullptr);
    ~QRV_TabViewItem() override;

    void setLabel(const QString& label);
    QString label() const { return m_label; }
    void setView(QWidget* view);
    QWidget* view() const { return m_view.data(); }
    void setToolTip(const QString& toolTip);
    QString toolTip() const { return m_toolTip; }

private:
    friend class QRV_TabView;
    QString m_label;
    QString m_toolTip;
    QPointer<QWidget> m_view;
    QPointer<QTabWidget> m_tabView;
};

class QRV_TabView : public QTabWidget {
    Q_OBJECT
public:
    explicit QRV_TabView(QWidget* parent = nullptr);
    ~QRV_TabView() override;

    // The tab view takes the item and its view.
    void addTabViewItem(QRV_TabViewItem* item);
    QList<QRV_TabViewItem*> tabViewItems() const;

private:
    QList<QPointer<QRV_TabViewItem>> m_items;
};

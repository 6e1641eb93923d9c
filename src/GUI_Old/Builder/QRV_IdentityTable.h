// A table keyed by object identity whose entries go with their objects: when an object is destroyed its
// entry is dropped, so an object made later at the same address never finds a stale entry. The builder's
// description, base-frame and action-label tables are such tables. Main thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <memory>
#include <utility>

template <class T> class QRV_IdentityTable {
public:
    QRV_IdentityTable() : m_guard(std::make_unique<QObject>()) {}
    QRV_IdentityTable(const QRV_IdentityTable&) = delete;
    QRV_IdentityTable& operator=(const QRV_IdentityTable&) = delete;

    void insert(QObject* object, T value) {
        if (!object) return;
        auto it = m_entries.find(object);
        if (it != m_entries.end()) {
            it->value = std::move(value);
            return;
        }
        // The guard ends the connection with the table, so a table that goes first is never called.
        const auto connection = QObject::connect(object, &QObject::destroyed, m_guard.get(),
                                                 [this, object] { m_entries.remove(object); });
        m_entries.insert(object, Entry{std::move(value), connection});
    }

    const T* find(const QObject* object) const {
        const auto it = m_entries.constFind(object);
        return it == m_entries.constEnd() ? nullptr : &it->value;
    }
    T* find(const QObject* object) {
        const auto it = m_entries.find(object);
        return it == m_entries.end() ? nullptr : &it->value;
    }
    bool contains(const QObject* object) const { return m_entries.contains(object); }

    void remove(const QObject* object) {
        const auto it = m_entries.find(object);
        if (it == m_entries.end()) return;
        QObject::disconnect(it->connection);
        m_entries.erase(it);
    }

    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        T value;
        QMetaObject::Connection connection;
    };
    QHash<const QObject*, Entry> m_entries;
    std::unique_ptr<QObject> m_guard;
};

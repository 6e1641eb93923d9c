#include "Debugging/_QRV_Framework_Debugging_Chord.h"

#include "Core/QRV_Framework_Assert.h"

#include <QtGui/QKeyEvent>

#include <cstring>

const char* const _QRV_Framework_Debugging_ChordLetters = "kqp";

namespace {

constexpr int PressComplete = 0x80;
constexpr int AllHeld = PressComplete | 0x7;

// The key's character with bit 5 set (so upper-case letters count as lower-case), or -1 when the key
// gives no single character. A release without text (some platforms send none) is read from the key
// code of a letter key.
int keyLetter(const QKeyEvent* key) {
    const QString text = key->text();
    if (text.size() == 1) return text.at(0).unicode() | 0x20;
    if (text.isEmpty() && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) return (key->key() | 0x20) & 0xFFFF;
    return -1;
}

} // namespace

_QRV_Framework_Debugging_Chord::_QRV_Framework_Debugging_Chord(const char* letters) {
    QRV_Assert(letters && std::strlen(letters) == 3 && letters[0] != letters[1] && letters[0] != letters[2] &&
               letters[1] != letters[2]);
    std::memcpy(m_letters, letters, 3);
}

bool _QRV_Framework_Debugging_Chord::handleEvent(const QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    const int letter = keyLetter(key);

    if (type == QEvent::KeyPress) {
        if (m_state < 3 && letter == m_letters[m_state]) {
            ++m_state;
            if (m_state == 3) m_state = AllHeld;
        } else {
            m_state = 0;
        }
        return false;
    }

    // Key-up.
    if (!(m_state & PressComplete)) {
        m_state = 0;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (letter == m_letters[i] && (m_state & (1 << i))) {
            m_state &= ~(1 << i);
            if (m_state == PressComplete) {
                m_state = 0;
                return true;
            }
            return false;
        }
    }
    m_state = 0;
    return false;
}

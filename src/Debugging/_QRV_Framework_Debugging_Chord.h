// The detector of the hidden key chord: three letters held down together and then released, in any
// order. Letters typed one after another, a fourth key in between, or a key released before all three
// are down reset it; key repeats are ignored; the Shift key makes no difference.
#pragma once

#include <QtCore/QString>

class QEvent;

// The chord of this build.
extern const char* const _QRV_Framework_Debugging_ChordLetters;   // "kqp"

class _QRV_Framework_Debugging_Chord {
public:
    // Three distinct lower-case letters.
    explicit _QRV_Framework_Debugging_Chord(const char* letters = _QRV_Framework_Debugging_ChordLetters);

    // Feeds one event; YES when it completed the chord (the last of the three letters released).
    // Events other than key presses and releases leave the state alone.
    bool handleEvent(const QEvent* event);

    // 0 to 3 while letters are being pressed; 0x80 plus a bit per letter still held once all three are.
    int state() const { return m_state; }
    void reset() { m_state = 0; }

private:
    char m_letters[3];
    int m_state = 0;
};

/*
 * Makes Return or Enter press a button through an event filter whose parent is the button, so the
 * filter is deleted along with it.
 */
#include "platform/ui/EnterClicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class TEnterClicksFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // The cast relies on the filter only ever being installed on a button by EnterClicks.
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled())
            button->click();
        // Returning true swallows the key even when the button is disabled, so it goes no further.
        return true;
    }
};

}  // namespace

void EnterClicks(QAbstractButton* button) {
    button->installEventFilter(new TEnterClicksFilter(button));
}

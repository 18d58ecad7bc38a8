/*
 * Keeps a map from id to submission, filled and emptied through Tokens that hold just the id. Each
 * change to the map emits changed with the current count. The closing flag is separate from the
 * map: the window sets it, and keepWindowOpen clears it.
 */
#include "submissions_in_flight.h"

#include <utility>

SubmissionsInFlight& SubmissionsInFlight::instance()
{
    static SubmissionsInFlight* inFlight = new SubmissionsInFlight();
    return *inFlight;
}

bool SubmissionsInFlight::anyUnqueued() const
{
    for (const Submission& s : m_underWay)
        if (!s.queued)
            return true;
    return false;
}

void SubmissionsInFlight::keepWindowOpen()
{
    // The flag is down before the signal goes out, so a slot sees isClosing() false and a repeated
    // call emits nothing.
    if (std::exchange(m_closing, false))
        emit closeCalledOff();
}

quint64 SubmissionsInFlight::add(const QString& what, bool queued)
{
    // Ids start at 1, leaving 0 for an empty Token, and rise, so the map's key order is the
    // starting order.
    const quint64 id = m_nextId++;
    m_underWay.insert(id, Submission{what, queued});
    emit changed(count());
    return id;
}

void SubmissionsInFlight::update(quint64 id, bool queued)
{
    const auto it = m_underWay.find(id);
    if (it == m_underWay.end() || it->queued == queued)
        return;
    it->queued = queued;
    emit changed(count());
}

void SubmissionsInFlight::remove(quint64 id)
{
    if (m_underWay.remove(id))
        emit changed(count());
}

SubmissionsInFlight::Token::Token(const QString& what, bool queued)
    : m_id(instance().add(what, queued))
{
}

SubmissionsInFlight::Token::~Token()
{
    release();
}

SubmissionsInFlight::Token::Token(Token&& other) noexcept
    : m_id(std::exchange(other.m_id, 0))
{
}

SubmissionsInFlight::Token& SubmissionsInFlight::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        // Gives up its own submission first; overwriting the id would leave that one counted for
        // good.
        release();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void SubmissionsInFlight::Token::setQueued(bool queued)
{
    if (m_id)
        instance().update(m_id, queued);
}

void SubmissionsInFlight::Token::release()
{
    // Zeroed as it is read, so a release followed by the destructor removes the entry just once.
    if (const quint64 id = std::exchange(m_id, 0))
        instance().remove(id);
}

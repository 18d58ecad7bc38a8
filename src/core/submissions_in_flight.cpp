#include "submissions_in_flight.h"

#include <utility>

SubmissionsInFlight& SubmissionsInFlight::instance()
{
    static SubmissionsInFlight* inFlight = new SubmissionsInFlight();
    return *inFlight;
}

void SubmissionsInFlight::keepWindowOpen()
{
    if (std::exchange(m_closing, false))
        emit closeCalledOff();
}

void SubmissionsInFlight::add(int delta)
{
    m_count += delta;
    emit changed(m_count);
}

SubmissionsInFlight::Token::Token()
    : m_held(true)
{
    instance().add(1);
}

SubmissionsInFlight::Token::~Token()
{
    release();
}

SubmissionsInFlight::Token::Token(Token&& other) noexcept
    : m_held(std::exchange(other.m_held, false))
{
}

SubmissionsInFlight::Token& SubmissionsInFlight::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        release();
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

void SubmissionsInFlight::Token::release()
{
    if (std::exchange(m_held, false))
        instance().add(-1);
}

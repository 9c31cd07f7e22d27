#include "core/ListLink.h"

namespace orbisk {

ListLink::~ListLink()
{
    // Neighbours must not keep pointing at a destroyed link.
    Unlink();
}

void ListLink::InsertAfter(ListLink* link)
{
    if (!link || link == this)
        return;
    Unlink();
    m_next = link->m_next;
    if (m_next)
        m_next->m_previous = this;
    m_previous = link;
    link->m_next = this;
}

void ListLink::Unlink()
{
    if (m_next)
        m_next->m_previous = m_previous;
    if (m_previous)
        m_previous->m_next = m_next;
    m_previous = nullptr;
    m_next = nullptr;
}

} // namespace orbisk

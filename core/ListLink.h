#pragma once

namespace orbisk {

// An intrusive two-way link: the links of a list are the objects themselves (field-slot
// listeners). A link leaves its list when it is destroyed.
class ListLink {
public:
    ListLink() = default;
    virtual ~ListLink();
    ListLink(const ListLink&) = delete;
    ListLink& operator=(const ListLink&) = delete;

    // Places this link right after link, leaving any list it was in first; null does nothing.
    void InsertAfter(ListLink* link);
    // Joins the neighbours to each other and leaves this link unlinked.
    void Unlink();

    ListLink* Previous() const { return m_previous; }
    ListLink* Next() const { return m_next; }

private:
    ListLink* m_previous = nullptr;
    ListLink* m_next = nullptr;
};

} // namespace orbisk

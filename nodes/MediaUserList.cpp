/*
 * Keeps the Sounds that play a media node in a doubly linked list and passes each request on to
 * them in the order they were added. Add and Remove are the only methods that change the links and
 * the count; the broadcasts go through ForEach, while the queries walk the cells themselves so
 * that they can stop early.
 */
#include "nodes/MediaUserList.h"

namespace orbisk {

MediaUserList::~MediaUserList()
{
    while (m_head) {
        Cell* next = m_head->next;
        delete m_head;
        m_head = next;
    }
}

template <typename Action> void MediaUserList::ForEach(Action action) const
{
    // A Sound may remove its own cell while it is told something: the next cell is read first.
    for (Cell* cell = m_head; cell;) {
        // Only the cell being visited may be removed by the action: the saved next cell must
        // outlive it. A cell added while the last one is visited is not reached.
        Cell* next = cell->next;
        action(*cell->sound, *cell);
        cell = next;
    }
}

void MediaUserList::Add(Node* user, MediaSound* sound, Node* group)
{
    // Keeps null Sounds out of the list, so the walks call each Sound without a check. The user is
    // not checked for duplicates: one added twice gets two cells and needs two removals.
    if (!sound)
        return;
    auto* cell = new Cell { user, sound, group, m_tail, nullptr };
    if (m_tail)
        m_tail->next = cell;
    else
        m_head = cell;
    m_tail = cell;
    ++m_count;
}

void MediaUserList::AddPcmUser(Node* user, MediaSound* sound, Node* group, float pitch)
{
    // Add ignores a null Sound by itself, but the call after it would not.
    if (!sound)
        return;
    Add(user, sound, group);
    sound->AddPcmSource(0.0, false, pitch, group, 0.0);
}

void MediaUserList::Remove(Node* user)
{
    Cell* cell = m_head;
    while (cell && cell->user != user)
        cell = cell->next;
    // With users A, B and C, removing B links A and C to each other; removing A makes B the head,
    // with no previous cell.
    if (!cell)
        return;
    // Unlinked before the Sound is told, so that nothing it does reaches the cell again.
    (cell->previous ? cell->previous->next : m_head) = cell->next;
    (cell->next ? cell->next->previous : m_tail) = cell->previous;
    --m_count;
    // Copied out because the cell is deleted before the Sound is told.
    MediaSound* sound = cell->sound;
    delete cell;
    sound->DropSources();
}

bool MediaUserList::Contains(const Node* user) const
{
    for (Cell* cell = m_head; cell; cell = cell->next) {
        if (cell->user == user)
            return true;
    }
    return false;
}

void MediaUserList::BroadcastFileSource(
    const SoundFile& file, bool loop, float pitch, double time, int32_t contentType)
{
    ForEach([&](MediaSound& sound, const Cell& cell) {
        sound.AddFileSource(file, loop, pitch, cell.group, time, contentType);
    });
}

void MediaUserList::BroadcastPcmSource(double duration, bool loop, float pitch, double time)
{
    ForEach([&](MediaSound& sound, const Cell& cell) {
        sound.AddPcmSource(duration, loop, pitch, cell.group, time);
    });
}

void MediaUserList::BroadcastDropSources()
{
    // The cells stay, so later broadcasts still reach these Sounds.
    ForEach([](MediaSound& sound, const Cell&) { sound.DropSources(); });
}

void MediaUserList::BroadcastStart(double time)
{
    ForEach([time](MediaSound& sound, const Cell&) { sound.StartSources(time); });
}

void MediaUserList::BroadcastStop()
{
    ForEach([](MediaSound& sound, const Cell&) { sound.StopSources(); });
}

void MediaUserList::BroadcastLoop(bool loop)
{
    ForEach([loop](MediaSound& sound, const Cell&) { sound.SetSourcesLoop(loop); });
}

void MediaUserList::BroadcastPitch(float pitch)
{
    ForEach([pitch](MediaSound& sound, const Cell&) { sound.SetSourcesPitch(pitch); });
}

void MediaUserList::BroadcastTime(double now)
{
    ForEach([now](MediaSound& sound, const Cell&) { sound.UpdateSources(now); });
}

void MediaUserList::BroadcastAudioData(const WaveFormat* format, const void* data, uint32_t length)
{
    ForEach([&](MediaSound& sound, const Cell&) { sound.AddAudioData(format, data, length); });
}

bool MediaUserList::CheckAllUsers() const
{
    // The next cell is read after the call here, so IsStillPlaying must not remove the Sound's own
    // cell.
    for (Cell* cell = m_head; cell; cell = cell->next) {
        if (!cell->sound->IsStillPlaying())
            return false;
    }
    return true;
}

bool MediaUserList::AllReady() const
{
    // One Sound that cannot take data makes the answer false for the whole list, as
    // BroadcastAudioData has no way to leave it out.
    for (Cell* cell = m_head; cell; cell = cell->next) {
        if (!cell->sound->AllSourcesAcceptData())
            return false;
    }
    return true;
}

double MediaUserList::GetDuration() const
{
    return m_head ? m_head->sound->GetDuration() : -1.0;
}

} // namespace orbisk

#include "core/FieldText.h"

#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "platform/sys/Processors.h"
#include "platform/sys/Thread.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace orbisk {

namespace {

// Room for the text of any one number: a float or a "%g" double takes at most 15 characters, an
// int32 11.
constexpr std::size_t kNumberRoom = 24;
// The size of the pieces that long lists are made in, appended to the text one at a time.
constexpr std::size_t kPieceSize = 4096;

// How a context writes its floats.
struct FloatStyle {
    bool exact;
    bool script;
};

FloatStyle StyleOf(const VisitedNodeSet& context)
{
    return { context.HasExactNumbers(), context.HasScriptNumbers() };
}

char* PutNonFinite(char* at, double value)
{
    const std::string_view text
        = std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    return std::copy(text.begin(), text.end(), at);
}

char* PutFloat(char* at, float value, FloatStyle style)
{
    if (style.script && !std::isfinite(value))
        return PutNonFinite(at, value);
    if (!style.exact) {
        // As AppendGeneral: the float widened to double.
        double wide = value;
        if (std::isnan(wide))
            wide = 0.0;
        else if (std::isinf(wide))
            wide = wide > 0 ? FLT_MAX : -FLT_MAX;
        return std::to_chars(at, at + kNumberRoom, wide, std::chars_format::general, 6).ptr;
    }
    if (std::isnan(value))
        value = 0.0f;
    else if (std::isinf(value))
        value = value > 0 ? FLT_MAX : -FLT_MAX;
    return std::to_chars(at, at + kNumberRoom, value).ptr;
}

char* PutIndent(char* at, int32_t indent)
{
    if (indent <= 0)
        return at;
    std::memset(at, ' ', static_cast<std::size_t>(indent));
    return at + indent;
}

// The pieces of one long list, made on helper threads and on the writing thread, which hands the
// finished ones on in order. A piece is made into one of a few slots; a helper waits while every
// slot holds a piece that is not handed on yet, so the text held stays a few pieces long whatever
// the list's length.
class PieceMaker {
public:
    PieceMaker(int32_t itemCount, int32_t itemsPerPiece, std::size_t itemRoom, int helperCount)
        : m_itemCount(itemCount)
        , m_itemsPerPiece(itemsPerPiece)
        , m_pieceCount((itemCount + itemsPerPiece - 1) / itemsPerPiece)
        , m_pieceRoom(static_cast<std::size_t>(itemsPerPiece) * itemRoom)
        , m_slots(static_cast<std::size_t>(helperCount) + 2)
        , m_helpers(static_cast<std::size_t>(helperCount))
    {
    }
    PieceMaker(const PieceMaker&) = delete;
    PieceMaker& operator=(const PieceMaker&) = delete;
    virtual ~PieceMaker() = default;

    // Makes every piece and appends them to out in order; false when no helper could be
    // started (nothing is written then).
    bool Append(std::string& out, VisitedNodeSet& context)
    {
        for (Slot& slot : m_slots)
            slot.text = std::make_unique_for_overwrite<char[]>(m_pieceRoom);
        // Stops and joins the helpers however this ends.
        struct Stopper {
            PieceMaker& maker;
            ~Stopper() { maker.StopHelpers(); }
        } stopper { *this };
        std::size_t started = 0;
        for (auto& helper : m_helpers) {
            helper = std::make_unique<Helper>(*this);
            if (!helper->Start()) {
                helper.reset();
                break;
            }
            ++started;
        }
        if (started == 0)
            return false;
        for (int32_t piece = 0; piece < m_pieceCount; ++piece) {
            Slot& slot = m_slots[static_cast<std::size_t>(piece) % m_slots.size()];
            std::unique_lock lock(m_lock);
            while (slot.piece != piece) {
                // Rather than wait, this thread makes a piece too when one is free to make.
                if (CanMakeNextPiece())
                    MakeNextPiece(lock);
                else
                    m_changed.wait(lock);
            }
            lock.unlock();
            // Handed on in small parts, so that the sink's pieces stay as small as when the
            // list is made here.
            for (std::size_t at = 0; at < slot.length; at += kPieceSize) {
                out.append(slot.text.get() + at, std::min(kPieceSize, slot.length - at));
                context.FlushIfFull(out);
            }
            lock.lock();
            slot.piece = -1;
            ++m_handedOn;
            m_changed.notify_all();
        }
        return true;
    }

protected:
    // Writes items first to end at at, and returns the end of their text.
    virtual char* PutItems(char* at, int32_t first, int32_t end) const = 0;

private:
    struct Slot {
        std::unique_ptr<char[]> text;
        std::size_t length = 0;
        // The piece the slot holds, made and not handed on yet; -1 when free.
        int32_t piece = -1;
    };

    class Helper : public Thread {
    public:
        explicit Helper(PieceMaker& maker)
            : m_maker(maker)
        {
        }
        ~Helper() override { Join(); }

    protected:
        int Run() override
        {
            m_maker.MakePieces();
            return 0;
        }

    private:
        PieceMaker& m_maker;
    };

    bool CanMakeNextPiece() const
    {
        return m_nextPiece < m_pieceCount
            && m_nextPiece - m_handedOn < static_cast<int32_t>(m_slots.size());
    }

    // Takes the next piece and makes it; lock is held on entry and on return, not while the
    // piece is made.
    void MakeNextPiece(std::unique_lock<std::mutex>& lock)
    {
        const int32_t piece = m_nextPiece++;
        lock.unlock();
        Slot& slot = m_slots[static_cast<std::size_t>(piece) % m_slots.size()];
        const int32_t first = piece * m_itemsPerPiece;
        const int32_t end = std::min(m_itemCount, first + m_itemsPerPiece);
        const std::size_t length
            = static_cast<std::size_t>(PutItems(slot.text.get(), first, end) - slot.text.get());
        lock.lock();
        slot.length = length;
        slot.piece = piece;
        m_changed.notify_all();
    }

    void MakePieces()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_changed.wait(lock,
                [this] { return m_stopping || m_nextPiece >= m_pieceCount || CanMakeNextPiece(); });
            if (m_stopping || m_nextPiece >= m_pieceCount)
                return;
            MakeNextPiece(lock);
        }
    }

    void StopHelpers()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
            m_changed.notify_all();
        }
        for (auto& helper : m_helpers)
            helper.reset();
    }

    const int32_t m_itemCount;
    const int32_t m_itemsPerPiece;
    const int32_t m_pieceCount;
    const std::size_t m_pieceRoom;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<Helper>> m_helpers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int32_t m_nextPiece = 0;
    int32_t m_handedOn = 0;
    bool m_stopping = false;
};

template <typename PutItem> class PieceMakerOf final : public PieceMaker {
public:
    PieceMakerOf(int32_t itemCount, int32_t itemsPerPiece, std::size_t itemRoom, int helperCount,
        const PutItem& putItem)
        : PieceMaker(itemCount, itemsPerPiece, itemRoom, helperCount)
        , m_putItem(putItem)
    {
    }

private:
    char* PutItems(char* at, int32_t first, int32_t end) const override
    {
        for (int32_t i = first; i < end; ++i)
            at = m_putItem(at, i);
        return at;
    }

    const PutItem& m_putItem;
};

// Lists of at least this many numbers are made on helper threads when the process may run on
// more than one processor.
constexpr int64_t kParallelNumbers = 1 << 16;
// Items in a piece made by a helper.
constexpr int32_t kItemsPerHelperPiece = 4096;

// The helpers for a list of count items of numbersPerItem numbers: one fewer than the usable
// processors (the writing thread makes pieces too, and hands them on), at most four.
int HelperCountFor(int32_t count, int numbersPerItem)
{
    if (static_cast<int64_t>(count) * numbersPerItem < kParallelNumbers)
        return 0;
    static const int processors = static_cast<int>(UsableProcessorCount());
    return std::clamp(processors - 1, 0, 4);
}

// Makes the text of count items in pieces: putItem (at, i) writes item i (with what goes before
// it) at at and returns its end; it writes at most itemRoom characters. A piece goes to out
// whenever the next item might not fit, and out to the sink once it is large. A long list is
// made on helper threads; putItem must then be safe to call from several threads at once.
template <typename PutItem>
void AppendInPieces(std::string& out, VisitedNodeSet& context, int32_t count, std::size_t itemRoom,
    int numbersPerItem, const PutItem& putItem)
{
    if (const int helpers = HelperCountFor(count, numbersPerItem); helpers > 0) {
        PieceMakerOf<PutItem> maker(count, kItemsPerHelperPiece, itemRoom, helpers, putItem);
        if (maker.Append(out, context))
            return;
    }
    char piece[kPieceSize];
    char* at = piece;
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(piece + kPieceSize - at) < itemRoom) {
            out.append(piece, at);
            context.FlushIfFull(out);
            at = piece;
        }
        at = putItem(at, i);
    }
    out.append(piece, at);
    context.FlushIfFull(out);
}

} // namespace

void AppendGeneral(std::string& out, double value)
{
    // Values that came from elsewhere than text (compiled worlds, scripts, arithmetic) may not be
    // finite; "inf" and "nan" would not read back.
    if (std::isnan(value))
        value = 0.0;
    else if (std::isinf(value))
        value = value > 0 ? FLT_MAX : -FLT_MAX;
    char buffer[64];
    // to_chars with the general format and a precision behaves as "%g" in the C locale.
    auto result
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

void AppendExactDouble(std::string& out, const VisitedNodeSet& context, double value)
{
    if (context.HasScriptNumbers() && !std::isfinite(value)) {
        char text[kNumberRoom];
        out.append(text, PutNonFinite(text, value));
        return;
    }
    AppendExactDouble(out, value);
}

void AppendExactDouble(std::string& out, double value)
{
    if (std::isnan(value))
        value = 0.0;
    else if (std::isinf(value))
        value = value > 0 ? DBL_MAX : -DBL_MAX;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendDecimal(std::string& out, int32_t value)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendGeneralList(std::string& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        AppendGeneral(out, values[i]);
    }
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

void AppendIndent(std::string& out, int32_t indent)
{
    if (indent > 0)
        out.append(static_cast<std::size_t>(indent), ' ');
}

void AppendEmptyList(std::string& out, int32_t indent)
{
    out += '\n';
    AppendIndent(out, indent);
    out += "[\n\n";
    AppendIndent(out, indent);
    out += ']';
}

void AppendListOpening(std::string& out, int32_t indent)
{
    out += '\n';
    AppendIndent(out, indent);
    out += "[\n";
}

void AppendListClosing(std::string& out, int32_t indent)
{
    out += '\n';
    AppendIndent(out, indent);
    out += ']';
}

void AppendFloat(std::string& out, const VisitedNodeSet& context, float value)
{
    char number[kNumberRoom];
    out.append(number, PutFloat(number, value, StyleOf(context)));
}

void AppendFloats(std::string& out, const VisitedNodeSet& context, const float* values, int count)
{
    const FloatStyle style = StyleOf(context);
    // Short lists (a vector, a rotation) in one append; each number needs at most its room and
    // a blank.
    char text[8 * (kNumberRoom + 1)];
    for (int first = 0; first < count; first += 8) {
        char* at = text;
        for (int i = first; i < count && i < first + 8; ++i) {
            if (i > 0)
                *at++ = ' ';
            at = PutFloat(at, values[i], style);
        }
        out.append(text, at);
    }
}

void AppendFloatElements(
    std::string& out, VisitedNodeSet& context, const float* values, int32_t count, int width)
{
    const int32_t indent = context.GetIndent();
    const int32_t inner = indent + 2;
    const std::size_t itemRoom
        = 2 + static_cast<std::size_t>(inner) + static_cast<std::size_t>(width) * (kNumberRoom + 1);
    // Deeply nested lists are written element by element.
    if (count <= 0 || itemRoom > kPieceSize / 2) {
        AppendListLayout(out, context, count, [&](std::string& text, int32_t i) {
            AppendFloats(text, context, values + static_cast<std::size_t>(i) * width, width);
        });
        return;
    }
    const FloatStyle style = StyleOf(context);
    AppendListOpening(out, indent);
    AppendInPieces(out, context, count, itemRoom, width, [&](char* at, int32_t i) {
        if (i > 0) {
            *at++ = ',';
            *at++ = '\n';
        }
        at = PutIndent(at, inner);
        const float* element = values + static_cast<std::size_t>(i) * width;
        for (int k = 0; k < width; ++k) {
            if (k > 0)
                *at++ = ' ';
            at = PutFloat(at, element[k], style);
        }
        return at;
    });
    AppendListClosing(out, indent);
}

namespace {

// The run layout of count numbers; putNumber (at, i) writes number i.
template <typename PutNumber>
void AppendNumberRun(
    std::string& out, VisitedNodeSet& context, int32_t count, const PutNumber& putNumber)
{
    const int32_t indent = context.GetIndent();
    const int32_t inner = indent + 2;
    const std::size_t itemRoom = 2 + static_cast<std::size_t>(inner) + kNumberRoom;
    if (count <= 0 || itemRoom > kPieceSize / 2) {
        AppendRunLayout(out, context, count, [&](std::string& text, int32_t i) {
            char number[kNumberRoom];
            text.append(number, putNumber(number, i));
        });
        return;
    }
    AppendListOpening(out, indent);
    AppendInPieces(out, context, count, itemRoom, 1, [&](char* at, int32_t i) {
        if (i > 0) {
            if (i % 8 == 0) {
                *at++ = '\n';
                at = PutIndent(at, inner);
            }
            *at++ = ' ';
        }
        return putNumber(at, i);
    });
    AppendListClosing(out, indent);
}

} // namespace

void AppendFloatRun(std::string& out, VisitedNodeSet& context, const float* values, int32_t count)
{
    const FloatStyle style = StyleOf(context);
    AppendNumberRun(out, context, count,
        [values, style](char* at, int32_t i) { return PutFloat(at, values[i], style); });
}

void AppendInt32Run(std::string& out, VisitedNodeSet& context, const int32_t* values, int32_t count)
{
    AppendNumberRun(out, context, count, [values](char* at, int32_t i) {
        return std::to_chars(at, at + kNumberRoom, values[i]).ptr;
    });
}

String& AssignText(String& out, const std::string& text)
{
    out = String(std::string_view(text));
    return out;
}

} // namespace orbisk

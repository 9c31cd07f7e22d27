/*
 * Moves the children of a VRML group as a cloud of dots that forms one credit line after another.
 * Initialize finds the dots through the script node's "dots" field and keeps their translation
 * fields; after that, each event moves them to where the clock says they should be. A line is
 * drawn into a small bitmap whose dark pixels become target places, and dots left over wait on a
 * circle. RegisterDotsCredits puts the factory, CreateDotsCredits, under the class id by which
 * scripts are looked up.
 */
#include "control/DotsCredits.h"

#include "eai/VrmlTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComQuery.h"
#include "platform/sys/RefPtr.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace orbisk::control {

namespace {

// Must match the number of texts in kLines: too small does not compile, too large leaves null
// pointers at the end.
constexpr int32_t kLineCount = 18;
// Has to stay longer than the flow in Advance, or a line would be replaced before its dots arrive.
constexpr int64_t kLineMs = 12000;
constexpr float kCircleRadius = 100.0f;

// Our own credit lines, one shown every twelve seconds.
constexpr std::array<const char*, kLineCount> kLines = {
    "Orbisk",
    "VRML 2.0 worlds",
    "and VRML 1.0 too",
    "Scene graph",
    "Renderer",
    "Navigation",
    "Sound and music",
    "Movies",
    "Scripts",
    "Authoring interface",
    "Viewer control",
    "Dashboard",
    "Console",
    "TindleBlocks",
    "Letters and sounds",
    "Made with care",
    "Thank you",
    "for watching",
};

// A place in the group's coordinates; the layouts here keep z at 0.
struct Point {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Guards g_clock, which may be replaced while NowMs reads it.
std::mutex g_clockLock;
std::function<int64_t()> g_clock;

int64_t NowMs()
{
    {
        std::lock_guard lock(g_clockLock);
        // The clock runs with the lock held, so it must not call SetDotsCreditsClock itself.
        if (g_clock)
            return g_clock();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A field named on a node object, as the typed interface asked for; null when any step fails.
template <typename Interface, typename Node, typename Getter>
RefPtr<Interface> FieldOf(Node* node, Getter getter, const char16_t* name)
{
    if (!node)
        return nullptr;
    BSTR text = SysAllocString(name);
    IVrmlField* field = nullptr;
    const HRESULT result = text ? (node->*getter)(text, &field) : E_OUTOFMEMORY;
    // Freed before the result is looked at, so that the failure path does not leak it; a null
    // string is harmless here.
    SysFreeString(text);
    if (Failed(result) || !field)
        return nullptr;
    // Holds the reference the getter handed over and gives it up on return, whether or not the
    // field has the interface asked for.
    const RefPtr<IVrmlField> held = RefPtr<IVrmlField>::Adopt(field);
    return QueryAs<Interface>(held.Get());
}

// Spreads count points evenly from angle 0 on, starting at index first. Four points land at (100,
// 0), (0, 100), (-100, 0) and (0, -100), give or take rounding. With a count of 0 the loop body,
// and so the division, never runs.
void LayOnCircle(std::vector<Point>& points, size_t first, size_t count)
{
    for (size_t i = 0; i < count && first + i < points.size(); ++i) {
        const double angle = static_cast<double>(i) * 6.28318530718 / static_cast<double>(count);
        points[first + i] = { static_cast<float>(kCircleRadius * std::cos(angle)),
            static_cast<float>(kCircleRadius * std::sin(angle)), 0.0f };
    }
}

// The text's pixels as points two units apart, centred on the origin with y upwards, column by
// column from the left and bottom to top in each; at most capacity of them.
size_t TextPoints(const char* text, std::vector<Point>& targets, size_t capacity)
{
    // Fonts need the application's font database: without it every dot waits on the circle.
    if (!QGuiApplication::instance())
        return 0;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const QString line = QString::fromUtf8(text);
    const int width = metrics.horizontalAdvance(line);
    const int height = metrics.height();
    if (width <= 0 || height <= 0)
        return 0;
    // A new QImage holds undefined pixels, hence the fill before drawing.
    QImage bitmap(width, height, QImage::Format_Grayscale8);
    bitmap.fill(Qt::white);
    {
        QPainter painter(&bitmap);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(0, metrics.ascent(), line);
    }
    size_t count = 0;
    for (int j = 0; j < width; ++j) {
        for (int k = 0; k < height; ++k) {
            // Image rows run downwards, so the row is flipped to make k count from the bottom.
            // Light pixels are background.
            if (qGray(bitmap.pixel(j, height - 1 - k)) >= 128)
                continue;
            // Checked before the write, so targets needs only capacity entries. A text with more
            // pixels than dots loses its right-hand end.
            if (count == capacity)
                return count;
            // For a width of 10, x runs from -10 to 8 in steps of 2.
            targets[count++]
                = { static_cast<float>(-width + 2 * j), static_cast<float>(-height + 2 * k), 0.0f };
        }
    }
    return count;
}

// The script host binds it early.
class DotsCredits final : public WithoutLateBinding<ComObject<IVrmlScriptImplementation>> {
public:
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        // Comes first, because the number of dots it finds sizes the arrays and the assignment.
        Bind(node);
        const size_t count = m_translations.size();
        m_from.assign(count, {});
        m_current.assign(count, {});
        m_targets.assign(count, {});
        AssignTargets();
        // Everything starts on the circle, so that steps before the first text are defined.
        LayOnCircle(m_targets, 0, count);
        m_from = m_targets;
        m_lineIndex = 0;
        // Without a last switch, the first event starts the first line at once.
        m_lastSwitch.reset();
        return S_OK;
    }
    // The event serves only as a tick; its content is not read.
    HRESULT ProcessEvent(IVrmlEvent*) override
    {
        Advance();
        return S_OK;
    }
    HRESULT EventsProcessed() override { return S_OK; }
    // Lets go of the fields of the world. An event that still came later would find no dots to
    // move.
    HRESULT Shutdown() override
    {
        m_translations.clear();
        m_from.clear();
        m_current.clear();
        m_targets.clear();
        m_assignment.clear();
        return S_OK;
    }

private:
    ~DotsCredits() = default;

    // Every interface is checked: a world without the expected fields leaves nothing to move.
    void Bind(IVrmlScriptNode* node)
    {
        // Cleared up front, so that each early return below leaves no dots.
        m_translations.clear();
        const RefPtr<IVrmlSFNode> dotsField
            = FieldOf<IVrmlSFNode>(node, &IVrmlScriptNode::GetField, u"dots");
        IVrmlBaseNode* dots = nullptr;
        if (!dotsField || Failed(dotsField->GetValue(&dots)) || !dots)
            return;
        const RefPtr<IVrmlBaseNode> heldDots = RefPtr<IVrmlBaseNode>::Adopt(dots);
        const RefPtr<IVrmlNode> group = QueryAs<IVrmlNode>(dots);
        // The group may be null when the node lacks the interface; FieldOf answers null for that
        // too.
        const RefPtr<IVrmlMFNode> children
            = FieldOf<IVrmlMFNode>(group.Get(), &IVrmlNode::GetExposedField, u"children");
        int32_t size = 0;
        if (!children || Failed(children->GetSize(&size)) || size <= 0)
            return;
        for (int32_t i = 0; i < size; ++i) {
            IVrmlBaseNode* child = nullptr;
            if (Failed(children->Get1Value(i, &child)) || !child)
                continue;
            const RefPtr<IVrmlBaseNode> heldChild = RefPtr<IVrmlBaseNode>::Adopt(child);
            const RefPtr<IVrmlNode> childNode = QueryAs<IVrmlNode>(child);
            // Children without a translation are left out, so a dot's index need not be its index
            // among the children.
            if (RefPtr<IVrmlSFVec3f> translation = FieldOf<IVrmlSFVec3f>(
                    childNode.Get(), &IVrmlNode::GetExposedField, u"translation"))
                m_translations.push_back(std::move(translation));
        }
    }

    // A random cyclic permutation (Sattolo's), made once and kept.
    void AssignTargets()
    {
        m_assignment.resize(m_translations.size());
        for (size_t i = 0; i < m_assignment.size(); ++i)
            m_assignment[i] = i;
        // Drawing from below i, never i itself, makes one single cycle, and i is at least 1, so
        // the modulus is never 0. With three dots and a first draw of 0, {0, 1, 2} becomes {2, 1,
        // 0} and then {1, 2, 0}.
        for (size_t i = m_assignment.size(); i-- > 1;)
            std::swap(m_assignment[i], m_assignment[static_cast<size_t>(std::rand()) % i]);
    }

    void Advance()
    {
        const int64_t now = NowMs();
        // After exactly 12000 ms the line still rests; at 12001 the next one starts.
        if (!m_lastSwitch || now > *m_lastSwitch + kLineMs) {
            // The old targets become the starting places. Dot i ended at
            // m_targets[m_assignment[i]] but now starts from m_from[i]. Since the assignment is a
            // permutation, a finished line still has the same places filled, only by other dots.
            std::swap(m_from, m_targets);
            const size_t count = m_translations.size();
            const size_t used = TextPoints(kLines[m_lineIndex], m_targets, count);
            // With 200 dots and 150 text pixels, the other 50 stand 7.2 degrees apart.
            LayOnCircle(m_targets, used, count - used);
            m_lastSwitch = now;
            m_lineIndex = (m_lineIndex + 1) % kLineCount;
            return;
        }
        // Ten seconds of flow, then two of rest.
        const float t = std::clamp(static_cast<float>(now - *m_lastSwitch) * 0.0001f, 0.0f, 1.0f);
        // At 5000 ms t is 0.5 and the dots are halfway; from 10000 ms on it stays 1 and the same
        // places are written again. Should the clock jump back, t stays 0 and the dots wait at
        // their start.
        for (size_t i = 0; i < m_translations.size(); ++i) {
            const Point& from = m_from[i];
            const Point& to = m_targets[m_assignment[i]];
            m_current[i] = { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                from.z + (to.z - from.z) * t };
            (void)m_translations[i]->SetValue(m_current[i].x, m_current[i].y, m_current[i].z);
        }
    }

    std::vector<RefPtr<IVrmlSFVec3f>> m_translations;
    std::vector<Point> m_from;
    std::vector<Point> m_current;
    std::vector<Point> m_targets;
    std::vector<size_t> m_assignment;
    int32_t m_lineIndex = 0;
    std::optional<int64_t> m_lastSwitch;
};

} // namespace

IVrmlScriptImplementation* CreateDotsCredits()
{
    // The caller owns the one reference the object starts with.
    auto* credits = new DotsCredits();
    credits->AddRef();
    return credits;
}

// An empty function brings back the steady clock.
void SetDotsCreditsClock(std::function<int64_t()> clock)
{
    std::lock_guard lock(g_clockLock);
    g_clock = std::move(clock);
}

// Switching off passes a null factory for the same class id.
void RegisterDotsCredits(bool on)
{
    RegisterBuiltInScriptClass(kDotsCreditsClsid, on ? &CreateDotsCredits : nullptr);
}

} // namespace orbisk::control

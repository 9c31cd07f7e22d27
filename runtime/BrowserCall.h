#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserMessages.h"
#include "runtime/MwCall.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbisk {

class BrowserComponent;
class BrowserContext;
class BrowserView;

// How a request travels to the browser component. The base of its message says what the browser
// thread does with it: the scene API's posts and calls are handled during a nested wait too, and
// its node queries met during the pass's message budget wait for the end of the pass; the
// control's and the view's requests are set aside during a wait.
struct ScenePost {
    using Base = MwBrowserApiMessage;
};
struct SceneCall {
    using Base = MwBrowserApiRequest;
};
struct SceneQuery {
    using Base = MwNodeQueryRequest;
};
// A query whose handler only reads the scene: it may run on the host's thread while the browser
// thread waits idle (BrowserComponent::HoldIdleScene), so the handler is a const member taking
// const BrowserContext& (checked where the operation is declared).
struct SceneRead {
    using Base = MwSceneReadRequest;
};
struct ControlPost {
    using Base = MwMessage;
};
struct ControlCall {
    using Base = MwSyncRequest;
};

// Whether a view request leaves its browser to be drawn in the next pass.
enum class Redraw { No, Yes };

// What a handler's first parameter asks of the browser component before it runs: nothing (the
// browser key: the handler looks for itself), the browser registered and selected under the
// instance lock (its context), or, on top of that, its view attached (the view).
enum class BrowserOpShape { Key, Selected, View };

template <auto Handler> struct BrowserHandlerTraits;

template <typename R, typename... P, R (BrowserComponent::*Handler)(BrowserKey, P...)>
struct BrowserHandlerTraits<Handler> {
    static constexpr BrowserOpShape kShape = BrowserOpShape::Key;
    static constexpr bool kOnlyReads = false;
    using Result = R;
    using Params = std::tuple<P...>;
};

template <typename R, typename... P, R (BrowserComponent::*Handler)(BrowserContext&, P...)>
struct BrowserHandlerTraits<Handler> {
    static constexpr BrowserOpShape kShape = BrowserOpShape::Selected;
    static constexpr bool kOnlyReads = false;
    using Result = R;
    using Params = std::tuple<P...>;
};

// A handler that can change neither the component nor the browser's context.
template <typename R, typename... P,
    R (BrowserComponent::*Handler)(const BrowserContext&, P...) const>
struct BrowserHandlerTraits<Handler> {
    static constexpr BrowserOpShape kShape = BrowserOpShape::Selected;
    static constexpr bool kOnlyReads = true;
    using Result = R;
    using Params = std::tuple<P...>;
};

template <typename R, typename... P, R (BrowserComponent::*Handler)(BrowserView&, P...)>
struct BrowserHandlerTraits<Handler> {
    static_assert(std::is_same_v<R, Redraw>, "a view request answers whether to draw again");
    static constexpr BrowserOpShape kShape = BrowserOpShape::View;
    static constexpr bool kOnlyReads = false;
    using Result = void;
    using Params = std::tuple<P...>;
};

// One operation of the browser component, declared once: how it travels and the member that
// handles it on the browser thread. It addresses one browser: a request carries the browser key,
// and the handler's first parameter says what the browser component looks up for it (above). The
// handler's further parameters are the operation's arguments and its result is the answer, as
// for every declared operation (runtime/MwCall.h). Declare operations with ORBISK_BROWSER_OP
// (runtime/BrowserApi.h).
template <typename TravelKind, auto Handler>
struct BrowserOp : MwOpForm<TravelKind, typename BrowserHandlerTraits<Handler>::Params,
                       typename BrowserHandlerTraits<Handler>::Result> {
    using Component = BrowserComponent;
    static constexpr auto kHandler = Handler;
    using HandlerTraits = BrowserHandlerTraits<Handler>;
    static constexpr BrowserOpShape kShape = HandlerTraits::kShape;
    static_assert(!std::is_same_v<TravelKind, SceneRead> || HandlerTraits::kOnlyReads,
        "a read handler is a const member of the browser component taking const BrowserContext&");
};

// A message that addresses one browser, whatever its operation.
class BrowserAddressed {
public:
    virtual BrowserKey GetBrowserKey() const = 0;

protected:
    ~BrowserAddressed() = default;
};

// The message of one browser operation: the browser key, then the arguments and the answer as
// for every declared operation. A call is also answered with nothing when the browser is not
// registered.
template <typename Op> class BrowserCall final : public MwCall<Op>, public BrowserAddressed {
public:
    template <typename... A>
    BrowserCall(BrowserKey browserKey, MwHandler handler, A&&... arguments)
        : MwCall<Op>(handler, std::forward<A>(arguments)...)
        , m_browserKey(browserKey)
    {
    }

    BrowserKey GetBrowserKey() const override { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

} // namespace orbisk

// Declares the operation Name of the browser component, handled by the BrowserComponent member
// that follows the travel; its message's identity is named after it ("MwNameMessage").
#define ORBISK_BROWSER_OP(Name, Travel, ...)                                                       \
    struct Name : ::orbisk::BrowserOp<Travel, &::orbisk::BrowserComponent::__VA_ARGS__> {          \
        static constexpr const char* kName = "Mw" #Name "Message";                                 \
    }

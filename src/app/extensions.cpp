// The extension table and its list of empty entries.
#include "app/extensions.h"

namespace {
// Sets up the one extension table and reports its gaps, expanding the list in the header once for
// the default results and once for the names. Overloads pick entries with a result apart from void
// ones.
template <typename R, typename... A>
void SetFallback(ExtensionPoint<R(A...)>& point, R value)
{
    point.fallback = std::move(value);
}
template <typename... A>
void SetFallback(ExtensionPoint<void(A...)>&)
{
}
}  // namespace

MainFormExtensions::MainFormExtensions()
{
// For a void entry the third argument is empty, and __VA_OPT__ drops the comma, leaving a
// one-argument call.
#define ZV_SET_FALLBACK(name, signature, ...) SetFallback(name __VA_OPT__(, ) __VA_ARGS__);
    ZV_MAIN_EXTENSIONS(ZV_SET_FALLBACK)
#undef ZV_SET_FALLBACK
}

MainFormExtensions& Extensions()
{
    static MainFormExtensions table;
    return table;
}

QStringList EmptyExtensionPoints()
{
    QStringList names;
    const MainFormExtensions& table = Extensions();
#define ZV_LIST_EMPTY(name, signature, fallback) \
    if (!table.name)                             \
        names << QStringLiteral(#name);
    ZV_MAIN_EXTENSIONS(ZV_LIST_EMPTY)
#undef ZV_LIST_EMPTY
    return names;
}

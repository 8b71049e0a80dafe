// The host's archive code links the serialization singleton lock from this
// library, so its inline lock functions are emitted and exported here, as
// Boost builds them. The wide null code converter comes with Boost's shared
// serialization library, which this library links publicly.
#include <boost/archive/codecvt_null.hpp>
#include <boost/serialization/singleton.hpp>

namespace qvgraphics_detail {

// Kept references make this unit emit the definitions; the file is built with
// inline functions visible (see CMakeLists.txt) because Boost marks them for
// export only on Windows.
#if defined(__GNUC__)
#define QVGRAPHICS_KEEP [[gnu::used]]
#else
#define QVGRAPHICS_KEEP
#endif
QVGRAPHICS_KEEP auto const singletonLock = &boost::serialization::singleton_module::lock;
QVGRAPHICS_KEEP auto const singletonUnlock = &boost::serialization::singleton_module::unlock;
QVGRAPHICS_KEEP auto const singletonIsLocked = &boost::serialization::singleton_module::is_locked;

}  // namespace qvgraphics_detail

/*
 * Packs a callable into a task that runs it and hands back a completed future. The constructor
 * builds both closures; execute and typeName only call them.
 */
#include "graphics/ui/graphics_util/packagedTaskPayload.hh"

#include <functional>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>

namespace graphics_util {
namespace {

constexpr char kEmptyFuncMessage[] = "func cannot be empty.";

}  // namespace

PackagedTaskPayload::PackagedTaskPayload(boost::function<void()> func, std::shared_ptr<host::OutputSink> output,
                                         std::shared_ptr<host::OutputSink> error, std::string name, std::string label)
    : host::RequestPayload(std::move(name), kCallbackStreamID, std::move(output), std::move(error), std::move(label)) {
    // Checked before wrapping, since task_ itself is never empty and would hide the mistake until
    // execute.
    if (func.empty()) throw std::invalid_argument(kEmptyFuncMessage);
    task_ = [func]() -> boost::any {
        boost::promise<void> done;
        // A throw here skips set_value and leaves the closure directly, before a future exists to
        // carry it.
        func();
        done.set_value();
        return boost::any(host::PayloadDoneFuture(boost::make_shared<boost::future<void>>(done.get_future())));
    };
    typeName_ = [] { return host::demangledTypeName(typeid(std::function<void()>)); };
}

PackagedTaskPayload::~PackagedTaskPayload() = default;

boost::any PackagedTaskPayload::execute() { return task_(); }

std::string PackagedTaskPayload::typeName() const { return typeName_(); }

}  // namespace graphics_util

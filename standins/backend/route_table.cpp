/*
 * Collects the routes at registration and finds the one for a request by a linear search in which
 * the first match in order of registration wins.
 */
#include "route_table.h"

#include "envelope.h"

namespace dorvane::standin {

void RouteTable::AddApi(const std::string& path, Access access, ApiHandler handler) {
  Route route;
  route.method = "POST";
  route.path = std::string(kApiRoot) + path;
  route.access = access;
  route.api = std::move(handler);
  routes_.push_back(std::move(route));
}

void RouteTable::AddRaw(const std::string& method, const std::string& path, Access access, RawHandler handler,
                        bool prefix, bool sealed_body) {
  Route route;
  route.method = method;
  route.path = path;
  route.prefix = prefix;
  route.sealed_body = sealed_body;
  route.access = access;
  route.raw = std::move(handler);
  routes_.push_back(std::move(route));
}

// A prefix route needs something after its prefix: "/archives/" serves "/archives/a" but not
// "/archives/" itself. `other_method` must not be null and means something only when the result is
// null. The returned pointer is valid until another route is added.
const Route* RouteTable::Find(const std::string& method, const std::string& path, bool* other_method) const {
  *other_method = false;
  for (const Route& route : routes_) {
    const bool matches =
        route.prefix ? path.rfind(route.path, 0) == 0 && path.size() > route.path.size() : path == route.path;
    if (!matches) continue;
    if (route.method == method) return &route;
    *other_method = true;
  }
  return nullptr;
}

}  // namespace dorvane::standin

#pragma once

// One request's way through the stand-in (the test API's excepted): its body decoded by the wire rules, its
// token checked, a record kept, then a test's override or the route answers.

#include <httplib.h>

#include <string>

#include "overrides.h"
#include "route_table.h"
#include "standin_state.h"

namespace dorvane::standin {

class Dispatcher {
 public:
  Dispatcher(StandinState& state, const RouteTable& routes) : state_(state), routes_(routes) {}

  void Serve(const httplib::Request& request, httplib::Response& response);

 private:
  struct Exchange;

  // Reads what the request brings: its route, wire form, body and token.
  void Examine(Exchange& exchange) const;
  // Answers as the stand-in itself; returns the business code of an envelope answer, else "".
  std::string Answer(Exchange& exchange, httplib::Response& response);
  void AnswerOverride(const Exchange& exchange, const Override& override, httplib::Response& response);
  nlohmann::json Record(const Exchange& exchange) const;

  StandinState& state_;
  const RouteTable& routes_;
};

}  // namespace dorvane::standin

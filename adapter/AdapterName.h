#pragma once
// The name an adapter is opened by: "\Device\" + service name on the NT family,
// the service name alone on Windows 9x.

#include <string>

namespace qora {

std::string AdapterOpenName(const std::string& serviceName);

}  // namespace qora

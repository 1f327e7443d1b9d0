#pragma once

#include <string>

namespace orvanta::kestrune::internal
{
// What the account layer is told about the service it talks to. Nothing is
// compiled in: with no client identifier, or no https base address for the
// chosen environment, the account layer stays off and makes no connection.
struct ClientConfig
{
    std::string clientId;
    std::string appName;
    std::string appVersion;
    int production = 1;

    std::string productionAccountServiceBase;
    std::string stagingAccountServiceBase;
    std::string productionApiServiceBase;
    std::string stagingApiServiceBase;
    std::string signInResultSiteBase;

    const std::string& getAccountServiceBase() const { return production != 0 ? productionAccountServiceBase : stagingAccountServiceBase; }
    const std::string& getApiServiceBase() const { return production != 0 ? productionApiServiceBase : stagingApiServiceBase; }
    const std::string& getSignInResultSiteBase() const { return signInResultSiteBase; }

    bool isConfigured() const;
};
} // namespace orvanta::kestrune::internal

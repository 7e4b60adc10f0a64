#pragma once

#include <Poco/DOM/Node.h>

#include <string>
#include <unordered_map>

namespace tarn {

// The numbered parameters of a command: every child element of requestData
// whose attribute "x" equals a number ("1", "2", ...) gives that parameter
// its text, whatever the element's name; a later child with the same number
// wins. A parameter no child gives is the empty text.
class CommandParameters
{
public:
    // An absent requestData gives no parameters.
    explicit CommandParameters(const Poco::XML::Node* requestData);
    virtual ~CommandParameters();

    std::string Get(int number) const;
    std::string Get(const std::string& number) const;

private:
    std::unordered_map<std::string, std::string> values_;
};

} // namespace tarn

// Links against the cloud document library alone, as the stores and the
// RS485 side do: a reply document is built and written without the pipeline.
#include "cloud/document/command_document.h"
#include "cloud/document/connection_record_element.h"
#include "cloud/document/response_data_element.h"

#include <cstdio>
#include <memory>

int main()
{
    auto data = std::make_shared<tarn::ResponseDataElement>();
    data->AddChild(std::make_shared<tarn::ConnectionRecordElement>(1, 2, nullptr));
    const std::string text = tarn::MakeCommandResponseDocument(true, "1", nullptr, data)->ToString();
    if (text.find("<status>SUCCESS</status>") == std::string::npos || text.find("<c index=\"2\" t=\"\">1</c>") == std::string::npos) {
        std::fprintf(stderr, "document library gave a wrong text:\n%s\n", text.c_str());
        return 1;
    }
    return 0;
}

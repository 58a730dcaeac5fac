// Stand-ins until the .frm reader is in place: no definition is found.
#include "app/Engine.h"

namespace velquor {

std::string EngineSchemaPart::LoadFrmTableDefinition(const std::string&, const std::string&) { return {}; }
std::string EngineSchemaPart::LoadFrmBinlogDefinition(const std::string&, const std::string&) { return {}; }
std::string EngineSchemaPart::LoadFrmGeneralLogDefinition(const std::string&, const std::string&) { return {}; }
void EngineSchemaPart::BuildKeyInfo() {}
void EngineSchemaPart::BuildTempColInfoList() {}

}  // namespace velquor

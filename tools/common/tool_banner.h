// The start-up banner that both programs print first, on standard output.
#ifndef ICONLIB_TOOLS_TOOL_BANNER_H
#define ICONLIB_TOOLS_TOOL_BANNER_H

namespace iconlib_tools {

inline constexpr char kBanner[] = "iconlib icon tools: iconmaker and icondump\n";

}  // namespace iconlib_tools

#endif

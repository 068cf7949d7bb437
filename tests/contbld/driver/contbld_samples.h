// The sample files of examples/, what contbld makes of them and a way to
// run it, shared by the end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

inline std::string Example(const std::string& name) {
  return ReadFileBytes(std::string(EXAMPLES_DIR) + "/" + name);
}

// contbld run headless in `folder`, behind `prefix` (setpriv ..., sh -c ...) when given.
inline RunResult RunIn(const std::string& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& prefix = {}) {
  RunOptions options;
  options.WorkDir = folder;
  options.Prefix = prefix;
  return RunProgram(ContbldBinary(), args, options);
}

// The contents file of the sample REPORT.TXT after its make file, "C" and "N".
inline const std::string kReportContents =
    "12/0/1/15/1/14\r\n"
    "1. INTRODUCTION/3\r\n"
    "2. SERVICES/25\r\n"
    "2.1 LENDING/36\r\n"
    "- 2.2. REFERENCE DESK/48\r\n"
    "3. COLLECTIONS/65\r\n"
    "- 3.1. BOOKS/79\r\n"
    "-- 3.1.1. RARE BOOKS/90\r\n"
    "4. FINANCES/101\r\n"
    "5. STAFF AND VOLUNTEERS/129\r\n"
    "6. BUILDING WORKS/149\r\n"
    "7. PLANS FOR NEXT YEAR/174\r\n"
    "8. ACKNOWLEDGEMENTS/191\r\n"
    "/-1\r\n"
    "/-1\r\n";

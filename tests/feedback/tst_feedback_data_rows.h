/*
 * Supplies JSON rows for the data tests, which parse them and check the version, answers, names
 * and filters read from them. Each row keeps its answers in v2_answers_json as text, so the inner
 * quotes are escaped once for the outer parse.
 */
#pragma once
// Rows of the data tests kept out of the test file (raw strings with escaped quotes).
inline const char* kRow71 = R"({"id":5,"overall_rating":"Nzuri","v2_answers_json":"{\"full_name\":\" Asha \"}"})";
inline const char* kRow74 = R"({"id":7,"overall_rating":"  KATIBA_V2 ","v2_answers_json":"{\"region\":\"MBEYA\",\" \":\"x\",\"age\":null}"})";
inline const char* kRow83 = R"({"id":12,"overall_rating":"KATIBA_V2","v2_answers_json":"{oops","extra_comments":"region: RUKWA"})";
inline const char* kRaw1 = R"({"id":11,"overall_rating":"KATIBA_V2","v2_answers_json":"[1,2]","extra_comments":"gender: Me"})";
inline const char* kRaw2 = R"({"id":22,"overall_rating":"KATIBA_V2","v2_answers_json":"{\"full_name\":\"B\"}"})";
inline const char* kRaw3 = R"({"id":1,"full_name":"Row","region":"R","overall_rating":"KATIBA_V2","extra_comments":"col","v2_answers_json":"{\"full_name\":\"Ans\",\"region\":\"AR\",\"extra_comments\":\" c \"}"})";
inline const char* kRaw4 = R"({"id":2,"full_name":" Row ","region":"R","overall_rating":"KATIBA_V2","extra_comments":" col ","v2_answers_json":"{\"full_name\":\"\"}"})";
inline const char* kRaw5 = R"({"id":3,"overall_rating":"KATIBA_V2","v2_answers_json":"{\"gender\":\"Ke\"}"})";
// The row's own name and region differ from those in the answers, so a match shows which of them
// the filter read.
inline const char* kRaw6 = R"({"id":1,"full_name":"Other","region":"X","overall_rating":"KATIBA_V2","v2_answers_json":"{\"full_name\":\"Zuhura Şükrü\",\"region\":\"Mbeya\"}"})";

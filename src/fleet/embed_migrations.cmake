# Writes OUTPUT: a C++ table of the migration files given in FILES ("|"-separated, in order;
# each named NNNN_name.sql).
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Generated from src/fleet/migrations; edit those files.\n#include \"fleet/migrate.h\"\n\nnamespace fleet {\n\nconst std::vector<Migration>& migrations() {\n    static const std::vector<Migration> all = {\n")
foreach(file ${FILES})
    get_filename_component(name ${file} NAME_WE)
    string(REGEX MATCH "^[0-9]+" number ${name})
    math(EXPR version "${number}")
    file(READ ${file} sql)
    set(text "${text}        {${version}, \"${name}\", R\"zorvane_sql(${sql})zorvane_sql\"},\n")
endforeach()
set(text "${text}    };\n    return all;\n}\n\n}  // namespace fleet\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)

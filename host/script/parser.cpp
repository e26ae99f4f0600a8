/*
 * Forwards Parser's calls to Impl and defines the destructor where Impl is complete, as
 * std::unique_ptr needs.
 */
#include "host/script/parser.h"

#include "host/script/parser_impl.h"

namespace tarvex::host::script {

Parser::Parser(Interp& in, std::string_view text, int fileId)
    : impl_(std::make_unique<Impl>(in, text, fileId)) {}
Parser::~Parser() = default;
std::optional<TopLevel> Parser::Next() {
    return impl_->Next();
}

}  // namespace tarvex::host::script

#include "host/script/ast.h"

namespace tarvex::host::script {

void NodeDeleter::operator()(Node* node) const {
    std::vector<Node*> pending{node};
    while (!pending.empty()) {
        Node* next = pending.back();
        pending.pop_back();
        next->ReleaseChildren(pending);
        delete next;  // its chained children are gone; other members free as usual
    }
}

}  // namespace tarvex::host::script

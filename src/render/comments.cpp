/*
 * Renders a list of comments into a caller's page, or one new comment as a page of its own.
 */
#include "render/comments.h"

#include "render/shared.h"

namespace trevok::render {

void comments(Doc& d, const std::vector<ops::CommentView>& list) {
  d.h(2, "Comments");
  if (list.empty()) {
    d.text("");
    return;
  }
  for (const auto& c : list) d.raw("**" + c.Author + "** (" + c.CreatedAt + "):\n\n" + trimSpace(c.Body) + "\n\n");
}

void Comment(std::ostream& out, const ops::CommentResult& r) {
  // Without an identifier the title stands alone, so the heading gets no extra space.
  std::string name = r.Owner.identifier.empty() ? r.Owner.title : r.Owner.identifier + " " + r.Owner.title;
  Doc d;
  d.h(1, "Comment added to " + spaced(r.OwnerType) + " " + name);
  d.kv("Author", r.Comment.Author);
  d.kv("Created", r.Comment.CreatedAt);
  d.gap();
  d.text(r.Comment.Body);
  d.write(out);
}

}  // namespace trevok::render

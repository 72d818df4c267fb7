// The texts of a check's findings on links into users' folders.
#include "site/links/users_link_texts.h"

#include "check/shown_text.h"
#include "site/links/link_findings.h"

namespace dirbake {

namespace {

// The opening shared by all the texts below. It ends without punctuation, so that each caller can
// go on with ", but" or ", which".
std::string links_to(const written_item& item) {
  return "the item " + quoted(item.display_string) + " links to " + quoted(item.selector);
}

}  // namespace

// Only the two outcomes named here count as closed; every other one, way_refused among them, falls
// to link_not_served.
finding_kind kind_of_users_refusal(users_folder_outcome outcome) {
  return outcome == users_folder_outcome::not_readable_by_others ||
                 outcome == users_folder_outcome::not_the_accounts
             ? link_closed_to_others
             : link_not_served;
}

// Picks the wording by outcome alone, so `folder` must be the answer found for `target.user`: its
// path and near name are put into the text unchecked.
std::string users_folder_refused_text(const written_item& item, const link_target& target,
                                      const users_folder& folder, const user_folder_rule& rule) {
  const std::string user = quoted(target.user);
  switch (folder.outcome) {
    case users_folder_outcome::no_account: {
      // The rest of the link is carried over into the suggestion, so that it can replace the whole
      // selector. With no names after the user, a near user "anna" gives "/~anna/".
      const std::string below =
          target.names.empty() ? "/" : path_of(target.names, target.names.size());
      // `near` is empty when no listed user is close enough, and then the text asks for a
      // correction without proposing one.
      const std::string hint = folder.near.empty()
                                   ? "; correct the user's name"
                                   : "; did you mean " + quoted("/~" + folder.near + below) + "?";
      return links_to(item) + ", but the server has no user " + user + hint;
    }
    case users_folder_outcome::below_lowest_user:
      // The bound is printed from the rule the lookup used, so the text stays true when that
      // setting changes: with a lowest user of 1000 it says "below 1000".
      return links_to(item) + ", but the server serves no folder of " + user +
             ", an account numbered below " + std::to_string(rule.lowest_user) +
             ", the lowest user number (--min-uid)";
    case users_folder_outcome::no_folder:
      return links_to(item) + ", but " + user + " has no folder " + quoted(folder.path) +
             " for the server to serve";
    case users_folder_outcome::not_readable_by_others:
      return links_to(item) + ", which the server refuses: others may not read " +
             quoted(folder.path) + ", the folder of user " + user + " (gophernicus: \"~/" +
             rule.folder_name + " not world-readable\"); its owner may chmod o+rx it";
    case users_folder_outcome::not_the_accounts:
      return links_to(item) + ", which the server refuses: " + quoted(folder.path) +
             ", the folder of user " + user +
             ", is not the account's own (gophernicus: \"~/ and ~/" + rule.folder_name +
             " owned by different users\")";
    // These two have no wording here and get the bare opening; way_refused_text words the second.
    // Both are listed in place of a default, so that a compiler which checks switches over enums
    // can point out a new outcome left unhandled.
    case users_folder_outcome::served:
    case users_folder_outcome::way_refused:
      break;
  }
  return links_to(item);
}

// `folder.refusal` is set into the middle of the sentence, after "is reached through", so it has
// to read as a phrase there. look_for fills it only for a refused folder.
std::string way_refused_text(const written_item& item, const link_target& target,
                             const users_folder& folder) {
  return links_to(item) + ", which the check does not follow: " + quoted(folder.path) +
         ", the folder of user " + quoted(target.user) + ", is reached through " + folder.refusal +
         ", which dirbake does not follow, though gophernicus does; make it "
         "the account's own";
}

// Compares no owners itself: the caller must already have found that what lies at `where` is not
// owned by `users.owner`.
std::string not_the_users_text(const written_item& item, const std::string& where,
                               const users_place& users) {
  return links_to(item) + ", which the server refuses: " + quoted(where) +
         " is not owned by user " + quoted(users.user) + " (gophernicus: \"~/ and ~/" +
         users.folder_name + " owned by different users\")";
}

// Only folder_closed names `path.where`, the folder that stops the reader. Any other refusal is
// worded as unreadable, "it" being the selector quoted in the opening, so call this only for a
// path closed to others.
std::string closed_in_users_folder_text(const written_item& item, const looked_up_path& path,
                                        const users_place& users) {
  const std::string why = path.refusal == reader_refusal::folder_closed
                              ? "others may not enter " + quoted(path.where)
                              : "others may not read it";
  return links_to(item) + ", which the server refuses: " + why + " (gophernicus: \"~/" +
         users.folder_name + " not world-readable\")";
}

}  // namespace dirbake

// LightDM's greeters show the user's BackgroundFile from AccountsService: the real accounts-daemon
// and polkitd on a system bus of the test's own, with the display manager extension interface
// that LightDM installs (its interface file and polkit actions in folders of the test's, each
// daemon in a mount namespace of its own, so that the machine's /var/lib/AccountsService is never
// written). Runs as root, as the daemons do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

namespace fs = std::filesystem;

constexpr char kAccountsDaemon[] = "/usr/libexec/accounts-daemon";
constexpr char kPolkitd[] = "/usr/lib/polkit-1/polkitd";

// LightDM's extension of the user object, as its org.freedesktop.DisplayManager.AccountsService
// interface file declares it: BackgroundFile, which a user may set for themself.
constexpr char kExtension[] = R"(<node>
  <interface name="org.freedesktop.DisplayManager.AccountsService">
    <annotation name="org.freedesktop.Accounts.VendorExtension" value="true"/>
    <annotation name="org.freedesktop.Accounts.Authentication.ChangeOwn"
                value="org.freedesktop.DisplayManager.AccountsService.ModifyOwn"/>
    <annotation name="org.freedesktop.Accounts.Authentication.ReadAny"
                value="org.freedesktop.DisplayManager.AccountsService.ReadAny"/>
    <annotation name="org.freedesktop.Accounts.Authentication.ChangeAny"
                value="org.freedesktop.DisplayManager.AccountsService.ModifyAny"/>
    <property name="BackgroundFile" type="s" access="readwrite"/>
  </interface>
</node>
)";

// The polkit actions the annotations name: a user's own, allowed to anyone.
constexpr char kActions[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<policyconfig>
  <action id="org.freedesktop.DisplayManager.AccountsService.ModifyOwn">
    <defaults><allow_any>yes</allow_any><allow_inactive>yes</allow_inactive>
      <allow_active>yes</allow_active></defaults>
  </action>
  <action id="org.freedesktop.DisplayManager.AccountsService.ReadAny">
    <defaults><allow_any>yes</allow_any><allow_inactive>yes</allow_inactive>
      <allow_active>yes</allow_active></defaults>
  </action>
  <action id="org.freedesktop.DisplayManager.AccountsService.ModifyAny">
    <defaults><allow_any>no</allow_any><allow_inactive>no</allow_inactive>
      <allow_active>no</allow_active></defaults>
  </action>
</policyconfig>
)";

class Accounts {
 public:
  Accounts() : s_(640, 480) {
    if (getuid() != 0) return;
    // An XFCE session whose own settings service does not run: the bare X root shows the
    // wallpaper, LightDM's greeter (light-locker's lock screen) takes BackgroundFile.
    s_.Set("XDG_CURRENT_DESKTOP", "XFCE");
    if (!s_.StartSystemBus(/*open_to_all=*/true)) return;
    const fs::path data = s_.home() / "data", actions = s_.home() / "actions";
    const std::string file = "org.freedesktop.DisplayManager.AccountsService.xml";
    fs::create_directories(data / "dbus-1/interfaces");
    fs::create_directories(data / "accountsservice/interfaces");
    e2e::WriteFile(data / "dbus-1/interfaces" / file, kExtension);
    // accounts-daemon takes an extension only through this very link.
    fs::create_symlink("../../dbus-1/interfaces/" + file,
                       data / "accountsservice/interfaces" / file);
    fs::create_directories(actions);
    e2e::WriteFile(actions / "org.freedesktop.DisplayManager.AccountsService.policy", kActions);
    // Folders that the daemons (polkitd turns into its own user) may enter.
    for (const fs::path& folder : {s_.box().dir(), s_.home(), data, actions}) {
      fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    }
    s_.Start("polkitd", {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                         "mount --bind \"$0\" /usr/share/polkit-1/actions && exec " +
                             std::string(kPolkitd) + " --no-debug",
                         actions.string()});
    s_.Start("accounts-daemon",
             {"unshare", "--mount", "--propagation", "private", "sh", "-c",
              "mount -t tmpfs -o mode=0755 none /var/lib/AccountsService && mkdir "
              "/var/lib/AccountsService/users /var/lib/AccountsService/icons && exec " +
                  std::string(kAccountsDaemon)},
             {{"XDG_DATA_DIRS", data.string()}});
    ok_ = WaitUntil([&] { return Object() == "/org/freedesktop/Accounts/User0"; }) &&
          WaitUntil([&] { return Call("GetAll", "").starts_with("("); });
  }
  Session& s() { return s_; }
  bool ok() const { return ok_; }

  // The user's object, as FindUserById names it.
  std::string Object() {
    const e2e::Result r = s_.Run({"gdbus", "call", "--system", "--dest", "org.freedesktop.Accounts",
                                  "--object-path", "/org/freedesktop/Accounts", "--method",
                                  "org.freedesktop.Accounts.FindUserById", "0"});
    const std::size_t start = r.out.find('\''), end = r.out.rfind('\'');
    return r.exit_code == 0 && start != end ? r.out.substr(start + 1, end - start - 1) : "";
  }
  // A call of the user object's properties on the extension, gdbus's answer.
  std::string Call(const std::string& method, const std::string& more) {
    std::vector<std::string> argv = {"gdbus",
                                     "call",
                                     "--system",
                                     "--dest",
                                     "org.freedesktop.Accounts",
                                     "--object-path",
                                     "/org/freedesktop/Accounts/User0",
                                     "--method",
                                     "org.freedesktop.DBus.Properties." + method,
                                     "org.freedesktop.DisplayManager.AccountsService"};
    if (!more.empty()) argv.push_back(more);
    const e2e::Result r = s_.Run(argv);
    return r.out + r.err;
  }
  // The user's BackgroundFile as the service answers, "" while it holds none.
  std::string BackgroundFile() {
    const std::string all = Call("GetAll", "");
    const std::string key = "'BackgroundFile': <'";
    const std::size_t at = all.find(key);
    if (at == std::string::npos) return "";
    const std::size_t end = all.find("'>", at + key.size());
    return all.substr(at + key.size(), end - at - key.size());
  }

 private:
  Session s_;
  bool ok_ = false;
};

TEST(AccountsService, LockScreenSetsTheGreetersBackgroundFileOnlyWithTheKey) {
  if (getuid() != 0) GTEST_SKIP() << "accounts-daemon and polkitd run as root";
  Accounts a;
  Session& s = a.s();
  ASSERT_TRUE(a.ok()) << s.Logs() << a.Call("GetAll", "");
  // Every call on the bus, to see that a run without the key makes none to the service.
  Child& monitor = s.Start("dbus-monitor", {"dbus-monitor", "--system"});
  ASSERT_TRUE(WaitUntil([&] {
    return e2e::ReadFile(monitor.log()).find("NameAcquired") != std::string::npos;
  })) << e2e::ReadFile(monitor.log());
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));

  ASSERT_TRUE(Quiet(s.RunSolvane(/*tiled=*/false)));
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("LockScreen=0\n")));
  EXPECT_EQ(a.BackgroundFile(), "");
  EXPECT_EQ(e2e::ReadFile(monitor.log()).find("FindUserById"), std::string::npos);

  ASSERT_TRUE(Quiet(s.RunSolvaneWith("LockScreen=1\n")));
  EXPECT_EQ(a.BackgroundFile(), s.save_file());
  EXPECT_NE(e2e::ReadFile(monitor.log()).find("FindUserById"), std::string::npos);
  EXPECT_TRUE(s.ShowsCentredOnBlack(0xC01010));

  // Through a link, the file it leads to.
  const std::string link = s.box().folder() + "link.bmp";
  fs::create_symlink(s.save_file(), link);
  const std::string target = s.save_file();
  s.set_save_file(link);
  ASSERT_TRUE(Quiet(s.RunSolvaneWith("LockScreen=1\n")));
  EXPECT_EQ(a.BackgroundFile(), target);

  // A folder closed to others: the greeter could not read the picture, which the run says; the
  // service keeps what it had.
  s.set_save_file(s.box().folder() + "private/Solvane Wallpaper.bmp");
  fs::create_directories(s.box().dir() / "private");
  fs::permissions(s.box().dir() / "private", fs::perms(0700), fs::perm_options::replace);
  const e2e::Result r = s.RunSolvaneWith("LockScreen=1\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "solvane: LockScreen: the login screen cannot read " + s.save_file() +
                       " (the file or a folder above it is closed to other users); it keeps "
                       "its picture\n");
  EXPECT_EQ(a.BackgroundFile(), target);
}

}  // namespace
}  // namespace desktops

; Captions of the desk's windows: section = window name, key = component name.
; Type INIT in the main window's status box to collect the captions a window loads.
[FrmMain]

[FrmBaseLogin]
caption=员工登陆
Label1=编号
Label2=口令
bsSkinButton1=Ok
bsSkinButton2=Close

[FrmBaseEditPWD]
caption=修改密码
Label1=旧口令
Label2=新口令
Label3=确认口令
bsSkinButton1=Ok
bsSkinButton2=Close

[FrmRight]
caption=操作员管理
btnNew=New
btnEdit=Edit
btnDelete=delete
btnOk=Ok
btnClose=Close
TabRight=Right
TabNew=New
TabModel=模块
DBGridEh1=模块权限
DBGridEh2=报表权限
bsSkinButton1=授权保存
bsSkinButton2=保存模块
bsSkinButton3=重建权限
NavAppend=+
NavDelete=-
N1=编辑显示列

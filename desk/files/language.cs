; Captions of the desk's windows: section = window name, key = component name.
; Type INIT in the main window's status box to collect the captions a window loads.
; Kept complete by tests/desk/LanguageFileTest.cpp (its first lines tell how to regenerate this file).
[FrmMain]
caption=Client System
N1=【系统管理】
N1001=更换操作员...
N1002=修改密码...
N1003=系统参数...
N1004=操作员管理...
N2006=升级设置
NNet=联机信息...
NExit=退出系统(&Exit)
N2=【营业基础】
N2001=资料分类
N2002=消费项目
N2004=员工资料
N2005=会员登记
N3=【业务操作】
N2007=会员结算
N2008=预约登记
N2009=预约提醒
N3002=会员消费
N3003=积分兑换
N3004=加减积分
N3005=会员充值
N3006=提醒备注
N3007=批量充值
N4=【常用工具】
NCalc=计算器...
NCalendar=万年历...
N5=【关于】
NAbout=关于软件...
NWeb=官方网站...
NHelp=帮助(&help)
bsSkinSpeedButton1=消费内容
bsSkinSpeedButton2=会员登记
bsSkinSpeedButton3=会员提醒
bsSkinSpeedButton4=会员消费
bsSkinSpeedButton5=会员充值
bsSkinSpeedButton6=当班/交班
bsSkinSpeedButton8=关闭系统
bsSkinSpeedButton7=隐藏/显示信息栏
bsSkinCheckRadioBox1=换肤
bsSkinStatusPanel2=操作员：
TabExtra=附加功能
bsSkinSpeedButton16=空中充值登记
bsSkinButtonsBar1=经理分析
WebBrowser=操作流程

[FrmBaseServerNameProt]
caption=服务器信息填写
Label4=客户端编号
Label5=客户端编号：为客户端指定一个唯一的编号，例如  01
Label7=端口
Label8=和服务器的端口号对应一样
RadioButton1=单机模式
RadioButton2=局域网模式
RadioButton3=互联网模式
Label1=IP地址
Label3=账户密码
Label2=公司名称
Label6=互联网模式，请向公司申请互联账号，密码，公司名称
LabelKey=连接密钥
LabelKeyHint=与服务器的连接密钥一致（服务器所在机器上自动填写）
bsSkinButton1=确定
bsSkinButton2=使用帮助
bsSkinButton3=关闭

[FrmAbout]
caption=关于

[FrmBaseLogin]
caption=员工登陆
Label1=编号
Label2=口令
bsSkinButton1=确定
bsSkinButton2=关闭

[FrmBaseEditPWD]
caption=修改密码
Label1=旧口令
Label2=新口令
Label3=确认口令
bsSkinButton1=确定
bsSkinButton2=关闭

[FrmRight]
caption=操作员管理
btnNew=新增
btnEdit=修改
btnDelete=删除
btnOk=确定
btnClose=关闭
TabModel=模块
NavAppend=+
NavDelete=-
bsSkinButton2=保存模块
bsSkinButton3=重建权限
TabNew=新增
Label1=编号
Label2=姓名
TabRight=权限
DBGridEh2=报表权限
DBGridEh1=模块权限
bsSkinButton1=授权保存
N1=编辑显示列

[FrmBasePosBC]
caption=当班/交班
Label5=班次编号
Label6=班次
Label7=备用金
Label8=开班时间
Label9=操作员
Label1=操作员
Label2=开班时间
Label3=班次
Label4=备用金
btnOk=确定
btnClose=关闭
btnPrint=打印

[FrmSysOption]
caption=系统参数
bsSkinTabSheet4=前台设置
bsSkinCheckRadioBox1=积分卡、折扣卡结账时显示收款窗口
bsSkinCheckRadioBox2=收款时选择员工
bsSkinCheckRadioBox3=退出时结算会员等级
bsSkinCheckRadioBox4=启用POS机
bsSkinCheckRadioBox5=结账后打印小票
btnFile=...
Label11=会员读卡方式
Label12=默认会员卡
Label13=钱箱
Label14=开钱箱程序
Label15=顾客显示屏
Label16=显示屏端口
Label17=LPT1 设备
Label18=LPT2 设备
Label19=COM1 设备
Label20=COM2 设备
Label21=COM3 设备
Label22=COM4 设备
bsSkinTabSheet3=单据编号
bsSkinTabSheet2=本机信息
Label6=公司名称
Label7=电话
Label8=传真
Label9=地址
Label10=所属分店
bsSkinTabSheet1=公司信息
Label1=公司名称
Label2=电话
Label3=传真
Label4=地址
Label5=备注
btnOk=确定
btnClose=关闭

[FrmBaseGridCol]
caption=显示列设置
bsSkinGroupBox1=显示列
Label1=表名
Label2=导入表名
bsSkinButton3=导入
bsSkinButton1=保存(F4)
bsSkinButton2=关闭

[FrmFrmFind]
caption=查询条件设置
bsSkinButton1=确定
bsSkinButton2=关闭

[FrmBTypebsSkinTabControl1]
bsSkinTabControl10=会员等级
bsSkinTabControl11=项目类别
bsSkinTabControl12=项目品牌
bsSkinTabControl13=单位类别
bsSkinTabControl14=分店资料
bsSkinTabControl15=员工类别
bsSkinTabControl18=员工部门

[FrmPrintDesign]
caption=打印设置
GroupBox1=打印格式
btnPreview=预览(Ctrl+O)
btnPrint=打印(Ctrl+P)
btnPdf=PDF文件
btnDesign=设计
btnAdd=新加
btnExit=退出

[FrmPrintDesignAdd]
caption=新加
Label1=格式名称
RadioGroup1=格式类型
rbSelected=选定格式
rbBlank=空白格式
btnOk=确定
btnClose=关闭

[FrmPrintDesigner]
caption=设计
btnAddBand=加区域
btnDelBand=删区域
btnText=文本
btnLine=直线
btnRect=矩形
btnImage=图片
btnDelete=删除
btnUndo=撤销
btnRedo=重做
chkSnap=对齐网格
btnSave=保存
btnClose=关闭
grpPage=页面
lblPaper=纸张
lblPageW=宽(mm)
lblPageH=高(mm)
lblMarginL=左边距
lblMarginT=上边距
lblMarginR=右边距
lblMarginB=下边距
grpBand=区域
lblBandType=类型
lblBandH=高(mm)
lblBandSource=数据集
grpObject=对象
chkBold=粗体
chkItalic=斜体
chkUnderline=下划线
chkFrameL=左
chkFrameT=上
chkFrameR=右
chkFrameB=下
chkWrap=自动换行
btnLoadImage=载入图片...
lblX=左(mm)
lblY=上(mm)
lblW=宽(mm)
lblH=高(mm)
lblText=内容
lblFont=字体
lblFontSize=字号
lblStyle=字形
lblAlign=水平对齐
lblVAlign=垂直对齐
lblFrame=边框
lblLineWidth=线宽(mm)
lblFormat=格式
grpInsert=插入
btnInsertField=插入字段
btnInsertVar=插入变量
btnInsertFunc=插入函数
lblSource=数据集
lblField=字段
lblVariable=变量
lblFunction=函数
[FrmExcelInOut]
caption=Excel 导入导出
TabIn=Excel In
lblIn=Excel 文件：
btnFile=...
btnSample=打开样表
TabOut=Excel Out
lblOut=把列表按显示的列和顺序导出为 Excel 文件。
sptOK=OK
sptClose=Close

[FrmSet]
caption=模版设置
rbCreate=创建模版
rbOpen=打开模版
btnExcel=选择Excel
lblTable=选择表
btnTemplate=选择数据模版
btnAdd=添加到匹配结果
btnDelete=删除
btnSave=保存数据
btnSaveAs=另存模版
btnClose=关闭


[FrmBaseVIP]
caption=会员登记
sptNew=新增
sptOK=修改
sptDelete=删除
bsSkinSpeedButton1=批量制卡
btnRefresh=刷新
btnPrint=打印
btnField=字段
btnExport=导出
btnClose=关闭
btnFind=查找
TabSheet1=分类
TabSheet2=查询
rgTree0=卡类型
rgTree1=会员等级
rgTree2=分店
rgTree3=状态
N1=编辑显示列
N2=打印
N3=新增
N4=删除
N5=保存
N6=刷新

[FrmBaseVIPCreate]
caption=批量制卡
bsSkinGroupBox1=卡设置
bsSkinStdLabel1=卡类型
bsSkinStdLabel2=会员等级
bsSkinStdLabel3=状态
bsSkinStdLabel4=升级
bsSkinStdLabel5=折扣
bsSkinStdLabel6=初始金额
bsSkinStdLabel7=购买次数
bsSkinCheckRadioBox1=有效期
bsSkinPanel2=卡号
bsSkinStdLabel8=前缀
bsSkinStdLabel9=起始号码
bsSkinStdLabel10=数量
bsSkinCheckRadioBox2=卡号中不含
bsSkinSpeedButton1=生成卡号
sptDelete=删除
sbtRefresh=刷新
sbtField=字段
bsSkinButton1=确定
bsSkinButton2=关闭
